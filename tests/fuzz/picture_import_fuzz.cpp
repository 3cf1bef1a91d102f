// Fuzz target of the picture import: the first byte of an input chooses the
// extension the file is named with (so the decoder of that format reads it,
// whatever it holds), the rest is the file. The input goes through what the import
// does with a file once it has copied it: the EXIF orientation for a JPEG, the
// decoder with the decode limit, the turn and the shrink, and the encoder of the
// same extension (the page names the destination after the source).
#include <cstddef>
#include <cstdint>
#include <span>

#include "commands/picture/codecs.hpp"
#include "commands/picture/exif_orientation.hpp"
#include "commands/picture/geometry.hpp"
#include "commands/picture/import_sink.hpp"

namespace {

using namespace velmora::commands::picture;

constexpr const char* extensions[] = {"jpg", "png", "gif", "webp", "pbm", "pgm",
                                      "ppm", "pam", "tif", "tga",  "bmp", "ico",
                                      "exr", "ff",  "qoi", "dds",  "hdr"};
constexpr std::size_t extension_count = sizeof extensions / sizeof extensions[0];

// Lets every sample of the picture decide a branch, so that one the decoder never
// wrote shows under MemorySanitizer or valgrind, wherever the picture goes next. The
// call keeps the compiler from turning the branch into arithmetic, which memcheck
// would let pass.
[[gnu::noinline]] void count_odd(std::size_t& count) {
  asm volatile("");
  ++count;
}

void touch_every_sample(const image& picture) {
  std::size_t count = 0;
  for (const std::uint8_t byte : picture.data) {
    if (byte & 1) count_odd(count);
  }
  asm volatile("" : : "r"(count));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const char* extension = extensions[data[0] % extension_count];
  const std::span<const std::uint8_t> file(data + 1, size - 1);
  const auto kind = format_for_extension(extension);
  std::optional<int> orientation;
  if (*kind == format::jpeg) orientation = read_exif_orientation(file);
  import_sink sink(quarter_turns_for(orientation));
  if (!decode(*kind, file, sink)) return 0;
  const image upright = sink.finish();
  touch_every_sample(upright);
  (void)encode(*kind, extension, upright);
  return 0;
}
