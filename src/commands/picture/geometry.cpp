/*
 * Works out the pixel sizes for an import and turns an orientation number into quarter turns, as
 * pure arithmetic without shared state. The import takes the box from the decoded size, swaps the
 * picture's sides when the turn is odd, and only then fits the turned picture into that unturned
 * box.
 */
#include "commands/picture/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace velmora::commands::picture {
namespace {

// Rounds half away from zero and saturates into an unsigned 32-bit integer.
std::uint32_t round_saturating(float value) {
  const float rounded = std::round(value);
  // The negated test also sends NaN to 0, which a plain `rounded <= 0` would let through to the
  // cast.
  if (!(rounded > 0.0f)) return 0;
  // 2^32 is the first value the cast cannot hold; converting it would be undefined.
  if (rounded >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(rounded);
}

}  // namespace

int quarter_turns_for(std::optional<int> orientation) {
  if (!orientation) return 0;
  switch (*orientation) {
    case 3:
    case 4:
      return 2;
    case 5:
    case 6:
      return 1;
    case 7:
    case 8:
      return 3;
    default:
      return 0;
  }
}

std::optional<size2> shrink_box(std::uint32_t width, std::uint32_t height) {
  const float ratio = static_cast<float>(max_picture_width) / static_cast<float>(width);
  // A width of exactly 827 gives a ratio of 1 and so no box.
  if (!(ratio < 1.0f)) return std::nullopt;
  return size2{round_saturating(static_cast<float>(width) * ratio),
               round_saturating(static_cast<float>(height) * ratio)};
}

size2 fit_into(size2 picture, size2 box) {
  if (picture == box) return picture;
  const double width_ratio = double(box.width) / double(picture.width);
  const double height_ratio = double(box.height) / double(picture.height);
  // The smaller ratio keeps both sides inside the box: 1000 × 1654 into 827 × 500 scales by 500 /
  // 1654 and gives 302 × 500.
  const double scale = std::min(width_ratio, height_ratio);
  const auto scaled = [scale](std::uint32_t side) {
    return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::round(side * scale)));
  };
  const std::uint64_t width = scaled(picture.width);
  const std::uint64_t height = scaled(picture.height);
  constexpr std::uint64_t most = std::numeric_limits<std::uint32_t>::max();
  // A side beyond 32 bits is held at the largest value and the other follows it.
  if (width > most) {
    const double ratio = double(most) / double(picture.width);
    return {std::uint32_t(most), std::uint32_t(std::max(1.0, std::round(picture.height * ratio)))};
  }
  if (height > most) {
    const double ratio = double(most) / double(picture.height);
    return {std::uint32_t(std::max(1.0, std::round(picture.width * ratio))), std::uint32_t(most)};
  }
  return {std::uint32_t(width), std::uint32_t(height)};
}

}  // namespace velmora::commands::picture
