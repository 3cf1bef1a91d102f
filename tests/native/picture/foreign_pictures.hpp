// Small pictures in forms that other programs write and our own encoders never do
// (BMP stored top-down, with OS/2 and V2 to V5 headers, colour masks of any width,
// empty or ignored alpha, palettes apart from the pixels; TGA stored right to left
// or with colour maps from an index other than 0; GIF whose code table fills up
// without a clear code, whose frame data lacks the block terminator, interlaced with
// several frames, or without any colour table; TIFF with premultiplied alpha, CMYK
// with alpha, and every orientation), each with the pixels a reader must find in
// it. Written byte by byte here, so that the code under test does not make its own
// input; the fuzz corpus holds the same files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/picture/picture.hpp"

namespace velmora::tests {

struct foreign_picture {
  std::string name;       // says what is odd about it, e.g. "bmp-top-down-24"
  std::string extension;  // of the file
  std::vector<std::uint8_t> file;
  commands::picture::image expected;  // as the decoder must hand it over
};

std::vector<foreign_picture> foreign_pictures();

}  // namespace velmora::tests
