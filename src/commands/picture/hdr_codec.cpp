// Radiance HDR: decoded by stb_image (HDR only) into 32-bit floating-point RGB.
// There is no encoder: saving to ".hdr" fails.
#define STBI_ONLY_HDR
#include "commands/picture/stb_decoder.hpp"

namespace velmora::commands::picture {
namespace {

// stb_image reads past the end of the data as zeros, and a run-length count of zero
// makes no progress: a damaged or cut file would keep it turning for ever. The
// scanlines are therefore walked first, in the same way stb_image reads them, and a
// file whose run-length data ends early or holds a zero count is refused.
bool run_lengths_complete(std::span<const std::uint8_t> bytes, int width, int height) {
  // The header: lines up to an empty one, then the line with the size.
  std::size_t at = 0;
  auto next_line = [&](std::string_view& line) {
    if (at >= bytes.size()) return false;
    const std::size_t start = at;
    while (at < bytes.size() && bytes[at] != '\n') ++at;
    line = std::string_view(reinterpret_cast<const char*>(bytes.data()) + start, at - start);
    if (at < bytes.size()) ++at;
    return true;
  };
  std::string_view line;
  if (!next_line(line)) return false;  // the identifier
  while (true) {
    if (!next_line(line)) return false;
    if (line.empty()) break;
  }
  if (!next_line(line)) return false;  // "-Y height +X width"
  const std::size_t end = bytes.size();
  const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
  // Flat data takes four bytes a pixel.
  if (width < 8 || width >= 32768) return (end - at) / 4 >= pixels;
  for (int y = 0; y < height; ++y) {
    if (end - at < 4) return false;
    const std::uint8_t* p = bytes.data() + at;
    // Flat from here on: stb_image takes these four bytes as the first pixel and reads
    // all the others after them.
    if (p[0] != 2 || p[1] != 2 || (p[2] & 0x80) != 0) return (end - at) / 4 >= pixels;
    if ((p[2] << 8 | p[3]) != width) return true;  // refused by stb_image itself
    at += 4;
    for (int channel = 0; channel < 4; ++channel) {
      int x = 0;
      while (x < width) {
        if (at >= end) return false;
        int count = bytes[at++];
        if (count > 128) {
          count -= 128;
          if (at >= end) return false;
          ++at;
        } else {
          if (count == 0) return false;
          if (end - at < std::size_t(count)) return false;
          at += std::size_t(count);
        }
        if (count > width - x) return true;  // refused by stb_image itself
        x += count;
      }
    }
  }
  return true;
}

}  // namespace

result<void> decode_hdr(std::span<const std::uint8_t> bytes, row_sink& sink) {
  int width = 0, height = 0, channels = 0;
  const auto size = static_cast<int>(std::min<std::size_t>(bytes.size(), 0x7fffffff));
  if (!stbi_is_hdr_from_memory(bytes.data(), size) ||
      !stbi_info_from_memory(bytes.data(), size, &width, &height, &channels)) {
    return refuse(refusal::not_this_format, stb::failure("the data is not a Radiance HDR picture"));
  }
  const layout shape{std::uint32_t(width), std::uint32_t(height), 3, sample_type::f32};
  // stb_image holds one scanline of RGBE bytes beside the picture.
  auto allowed = check_decode_limit(shape, std::uint64_t(width) * 4);
  if (!allowed) return allowed;
  if (!run_lengths_complete(bytes.first(std::size_t(size)), width, height))
    return refuse(refusal::damaged, "the Radiance HDR data is damaged or ends too early");
  auto started = sink.start(shape);
  if (!started) return started;
  int w, h, c;
  float* pixels = stbi_loadf_from_memory(bytes.data(), size, &w, &h, &c, 3);
  if (pixels == nullptr)
    return refuse(refusal::damaged, stb::failure("the Radiance HDR data cannot be decoded"));
  if (w == width && h == height)
    deliver_and_release(reinterpret_cast<std::uint8_t*>(pixels), shape, sink);
  stbi_image_free(pixels);
  if (w != width || h != height)
    return refuse(refusal::damaged, "the Radiance HDR data cannot be decoded");
  return {};
}

}  // namespace velmora::commands::picture
