// The bitmap (a BMP without its file header) that an ICO entry may hold.
#pragma once

#include <span>

#include "commands/picture/picture.hpp"

namespace velmora::commands::picture {

result<image> decode_ico_bitmap(std::span<const std::uint8_t> dib);

}  // namespace velmora::commands::picture
