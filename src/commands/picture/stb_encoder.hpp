// Encoding through stb_image_write (TGA and BMP), into memory.
#pragma once

#include <functional>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include "commands/picture/codecs.hpp"

namespace velmora::commands::picture::stb {
// Private to each including unit, like the stb functions these helpers call: a
// shared definition would let the linker keep one format's copy for all.
namespace {

void append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

result<std::vector<std::uint8_t>> encoded(const std::function<int(stbi_write_func*, void*)>& write,
                                          const char* what) {
  std::vector<std::uint8_t> out;
  if (!write(append, &out)) return fail(what, "encode");
  return out;
}

}  // namespace
}  // namespace velmora::commands::picture::stb
