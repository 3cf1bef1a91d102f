// Decoding through stb_image, one format per translation unit: each unit compiles
// its own private copy of stb_image restricted to its format, so a file named
// ".bmp" is decoded as BMP only, whatever it holds.
#pragma once

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include <cstring>
#include <string>

#include "commands/picture/codecs.hpp"

namespace velmora::commands::picture::stb {
// Private to each including unit, like the stb functions these helpers call: a
// shared definition would let the linker keep one format's copy for all.
namespace {

std::string failure(const char* what) {
  const char* reason = stbi_failure_reason();
  return std::string(what) + (reason != nullptr ? std::string(": ") + reason : std::string());
}

// Decodes 8-bit pictures, keeping the file's number of channels (or `wanted` ones).
[[maybe_unused]] result<void> decode_8bit(std::span<const std::uint8_t> bytes, row_sink& sink,
                                          const char* what, int wanted = 0) {
  int width = 0, height = 0, channels = 0;
  const auto size = static_cast<int>(std::min<std::size_t>(bytes.size(), 0x7fffffff));
  if (!stbi_info_from_memory(bytes.data(), size, &width, &height, &channels))
    return fail(failure(what), "decode");
  if (wanted != 0) channels = wanted;
  const layout shape{std::uint32_t(width), std::uint32_t(height), std::uint8_t(channels),
                     sample_type::u8};
  auto started = sink.start(shape);
  if (!started) return started;
  int w, h, c;
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), size, &w, &h, &c, channels);
  if (pixels == nullptr) return fail(failure(what), "decode");
  if (w == width && h == height) deliver_and_release(pixels, shape, sink);
  stbi_image_free(pixels);
  if (w != width || h != height) return fail(what, "decode");
  return {};
}

}  // namespace
}  // namespace velmora::commands::picture::stb
