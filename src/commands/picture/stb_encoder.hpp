// Encoding through stb_image_write (TGA and BMP), into an output.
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
  static_cast<byte_output*>(context)->write(data, std::size_t(size));
}

result<void> encoded(const std::function<int(stbi_write_func*, void*)>& write, const char* what,
                     byte_output& out) {
  if (!write(append, &out)) return fail(what, "encode");
  return out.finish();
}

}  // namespace
}  // namespace velmora::commands::picture::stb
