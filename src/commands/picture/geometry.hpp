// Sizes and turns of the import: the box for pictures wider than 827 pixels, the fit
// of the (possibly turned) picture into it, and the quarter turns of an EXIF
// orientation, never mirrored (the turn itself is done as the rows come).
#pragma once

#include <cstdint>
#include <optional>

#include "commands/picture/picture.hpp"

namespace velmora::commands::picture {

inline constexpr std::uint32_t max_picture_width = 827;

struct size2 {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const size2&) const = default;
};

// Clockwise quarter turns for an orientation: 1, 2 none; 3, 4 two; 5, 6 one;
// 7, 8 three; none none. The mirrored forms are turned as their plain neighbours.
int quarter_turns_for(std::optional<int> orientation);

// The box (round(W × r), round(H × r)) with r = 827 / W in 32-bit floating point,
// or none when W ≤ 827 and the picture keeps its size.
std::optional<size2> shrink_box(std::uint32_t width, std::uint32_t height);

// The size of a w × h picture fitted into a box, in 64-bit floating point.
size2 fit_into(size2 picture, size2 box);

}  // namespace velmora::commands::picture
