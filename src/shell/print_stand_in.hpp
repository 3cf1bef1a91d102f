// Stand-ins for photos in a print to a PDF file. The web view's print engine
// stores every picture it draws as deflated raw pixels, on one thread: a
// booklet's forty photos take it seconds. When the print is known to go to a
// PDF file, each photo that is a plain colour JPEG file is drawn instead as a
// stand-in of the same size in pixels (so the page is laid out the same) that
// deflates in no time, and the rewrite of the file (pdf_photos.hpp) puts the
// JPEG file's own bytes in its place: the PDF places an image by its box, not
// by its pixels. Each stand-in's pixels tell which file it stands for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::shell {

// The query that asks the asset protocol for a file's stand-in.
inline constexpr std::string_view print_stand_in_query = "print-stand-in";

struct jpeg_frame {
  long long width = 0;
  long long height = 0;
};

// The size of the JPEG file `bytes` when it may be printed as a stand-in: a
// colour (YCbCr) JPEG of 8 bits per sample, at least 64 pixels on a side,
// with neither an Exif block (which may turn the picture) nor a colour
// profile (which the web view applies), so that the picture drawn is its
// decoded pixels as they are. Nothing otherwise.
std::optional<jpeg_frame> stand_in_frame(std::string_view bytes);

// The stand-in's pixels for the file at `path`, `frame` in size, as RGB rows:
// an even grey but for the first pixels, which hold a mark and a hash of the
// path.
std::string stand_in_pixels(std::string_view path, jpeg_frame frame);

// The bytes at the start of a stand-in's pixels that make it one: a mark,
// then the path hash.
inline constexpr std::size_t stand_in_mark_bytes = 12;

// Whether `pixels` (RGB rows, at least stand_in_mark_bytes of them) begin as
// a stand-in does, and the path hash they hold.
std::optional<std::uint64_t> stand_in_hash(std::string_view pixels);

std::uint64_t stand_in_path_hash(std::string_view path);

// The stand-in of the file at `path` as a PNG file.
std::string stand_in_png(std::string_view path, jpeg_frame frame);

}  // namespace velmora::shell
