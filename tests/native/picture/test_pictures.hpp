// Pictures made by the tests themselves (no binary fixtures): blocky four-colour
// quadrants that show the direction of a turn even after JPEG loss, written with
// libjpeg and libpng directly so that the code under test does not make its input.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/picture/picture.hpp"

namespace velmora::tests {

using rgb = std::array<int, 3>;

inline constexpr rgb red{220, 30, 30};
inline constexpr rgb green{30, 200, 40};
inline constexpr rgb blue{30, 40, 210};
inline constexpr rgb white{245, 245, 245};

// Top-left red, top-right green, bottom-left blue, bottom-right white.
commands::picture::image quadrants(std::uint32_t width, std::uint32_t height,
                                   std::uint8_t channels = 3, bool sixteen_bits = false);

// An APP1 payload ("Exif\0\0" + TIFF) whose IFD0 holds the Orientation field.
std::vector<std::uint8_t> exif_block(int orientation, bool big_endian = false,
                                     std::uint16_t type = 3);

void write_jpeg(const std::filesystem::path& path, const commands::picture::image& picture,
                std::optional<int> orientation = std::nullopt);
void write_png(const std::filesystem::path& path, const commands::picture::image& picture,
               std::optional<int> exif_orientation = std::nullopt);

std::vector<std::uint8_t> read_file(const std::filesystem::path& path);

// The mean colour of a small square around the centre of each quadrant:
// top-left, top-right, bottom-left, bottom-right.
std::array<rgb, 4> quadrant_colours(const commands::picture::image& picture);

}  // namespace velmora::tests
