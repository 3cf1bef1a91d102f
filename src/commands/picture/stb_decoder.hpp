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

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "commands/picture/codecs.hpp"

namespace velmora::commands::picture::stb {
// Private to each including unit, like the stb functions these helpers call: a
// shared definition would let the linker keep one format's copy for all.
namespace {

std::string failure(const char* what) {
  const char* reason = stbi_failure_reason();
  return std::string(what) + (reason != nullptr ? std::string(": ") + reason : std::string());
}

// What stb_image's short reason means for the teacher.
[[maybe_unused]] refusal reason() {
  const char* text = stbi_failure_reason();
  const std::string_view reason = text != nullptr ? text : "";
  if (reason == "BMP RLE" || reason == "BMP JPEG/PNG" || reason == "unknown BMP")
    return refusal::unsupported;
  if (reason == "too large" || reason == "outofmem") return refusal::too_large;
  return refusal::damaged;
}

// What stb_image reads: a file's bytes, or the same with their first bytes given in
// another form (`head` in place of the first `replaced` bytes), read through
// callbacks so that the file is never copied.
struct input {
  std::span<const std::uint8_t> bytes;
  std::span<const std::uint8_t> head = {};
  std::size_t replaced = 0;
};

struct input_reader {
  const input* source;
  std::size_t at = 0;  // in the rewritten stream

  std::size_t size() const { return source->head.size() + source->bytes.size() - source->replaced; }
  std::uint8_t at_byte(std::size_t i) const {
    return i < source->head.size() ? source->head[i]
                                   : source->bytes[i - source->head.size() + source->replaced];
  }
};

int read_input(void* user, char* out, int wanted) {
  auto* reader = static_cast<input_reader*>(user);
  const std::size_t n = std::min<std::size_t>(std::size_t(wanted), reader->size() - reader->at);
  std::size_t done = 0;
  // The head byte by byte (it is short), then the file's bytes as one copy.
  while (done < n && reader->at < reader->source->head.size())
    out[done++] = char(reader->at_byte(reader->at++));
  if (done < n) {
    std::memcpy(out + done,
                reader->source->bytes.data() +
                    (reader->at - reader->source->head.size() + reader->source->replaced),
                n - done);
    reader->at += n - done;
  }
  return int(n);
}

void skip_input(void* user, int count) {
  auto* reader = static_cast<input_reader*>(user);
  const std::int64_t to = std::int64_t(reader->at) + count;
  reader->at = std::size_t(std::clamp<std::int64_t>(to, 0, std::int64_t(reader->size())));
}

int input_ended(void* user) {
  auto* reader = static_cast<input_reader*>(user);
  return reader->at >= reader->size() ? 1 : 0;
}

constexpr stbi_io_callbacks input_callbacks{read_input, skip_input, input_ended};

[[maybe_unused]] int info_of(const input& source, int* width, int* height, int* channels) {
  if (source.head.empty()) {
    const auto size = static_cast<int>(std::min<std::size_t>(source.bytes.size(), 0x7fffffff));
    return stbi_info_from_memory(source.bytes.data(), size, width, height, channels);
  }
  input_reader reader{&source};
  return stbi_info_from_callbacks(&input_callbacks, &reader, width, height, channels);
}

[[maybe_unused]] stbi_uc* load(const input& source, int* width, int* height, int* channels,
                               int wanted) {
  if (source.head.empty()) {
    const auto size = static_cast<int>(std::min<std::size_t>(source.bytes.size(), 0x7fffffff));
    return stbi_load_from_memory(source.bytes.data(), size, width, height, channels, wanted);
  }
  input_reader reader{&source};
  return stbi_load_from_callbacks(&input_callbacks, &reader, width, height, channels, wanted);
}

// Decodes 8-bit pictures, keeping the file's number of channels (or `wanted` ones).
// A decoder that reads the picture's height from the header itself gives it as
// `height` (stb_image's header reader does not always tell it right); 0 takes what
// stb_image tells. `mirrored` turns each row right to left before it is handed over.
[[maybe_unused]] result<void> decode_8bit(const input& source, row_sink& sink, const char* what,
                                          int wanted = 0, std::uint32_t height = 0,
                                          bool mirrored = false) {
  int width = 0, told_height = 0, channels = 0;
  if (!info_of(source, &width, &told_height, &channels)) return refuse(reason(), failure(what));
  if (wanted != 0) channels = wanted;
  if (height == 0) height = std::uint32_t(told_height);
  const layout shape{std::uint32_t(width), height, std::uint8_t(channels), sample_type::u8};
  auto started = sink.start(shape);
  if (!started) return started;
  int w, h, c;
  stbi_uc* pixels = load(source, &w, &h, &c, channels);
  if (pixels == nullptr) return refuse(reason(), failure(what));
  const bool whole = std::uint32_t(w) == shape.width && std::uint32_t(h) == shape.height;
  if (whole && mirrored) {
    const std::size_t pixel = shape.pixel_bytes();
    for (std::uint32_t y = 0; y < shape.height; ++y) {
      std::uint8_t* row = pixels + y * shape.row_bytes();
      for (std::size_t l = 0, r = shape.width - 1; l < r; ++l, --r)
        std::swap_ranges(row + l * pixel, row + (l + 1) * pixel, row + r * pixel);
    }
  }
  if (whole) deliver_and_release(pixels, shape, sink);
  stbi_image_free(pixels);
  if (!whole) return refuse(refusal::damaged, what);
  return {};
}

}  // namespace
}  // namespace velmora::commands::picture::stb
