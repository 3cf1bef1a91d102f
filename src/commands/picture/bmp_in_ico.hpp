// The bitmap (a BMP without its file header) that an ICO entry may hold.
#pragma once

#include <span>

#include "commands/picture/picture.hpp"

namespace velmora::commands::picture {

// Checks the bitmap's size against the decode limit before decoding it, and hands
// its rows to the sink as RGBA.
result<void> decode_ico_bitmap(std::span<const std::uint8_t> dib, row_sink& sink);

}  // namespace velmora::commands::picture
