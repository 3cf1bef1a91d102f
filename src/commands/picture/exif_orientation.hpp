// The EXIF orientation of a JPEG file: the Orientation field (tag 0x0112) of the
// primary image's directory in the first APP1 "Exif" segment.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace velmora::commands::picture {

// 1 … 8, or none when the file has no EXIF block, a damaged one, no such field,
// a field of another type than BYTE, SHORT or LONG, or a value outside 1 … 8.
std::optional<int> read_exif_orientation(std::span<const std::uint8_t> file);

// The same on the first bytes of a file, so a large file need not be read whole:
// `needs_more` asks for a longer head when the scan reached its end undecided.
struct exif_scan {
  std::optional<int> orientation;
  bool needs_more = false;
};
exif_scan scan_exif_orientation(std::span<const std::uint8_t> head, bool whole_file);

// The orientation from a bare TIFF structure (the EXIF block after "Exif\0\0").
std::optional<int> tiff_orientation(std::span<const std::uint8_t> tiff);

}  // namespace velmora::commands::picture
