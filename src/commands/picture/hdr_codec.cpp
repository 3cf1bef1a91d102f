// Radiance HDR: decoded by stb_image (HDR only) into 32-bit floating-point RGB.
// There is no encoder: saving to ".hdr" fails.
#define STBI_ONLY_HDR
#include "commands/picture/stb_decoder.hpp"

namespace velmora::commands::picture {

result<void> decode_hdr(std::span<const std::uint8_t> bytes, row_sink& sink) {
  int width = 0, height = 0, channels = 0;
  const auto size = static_cast<int>(std::min<std::size_t>(bytes.size(), 0x7fffffff));
  if (!stbi_is_hdr_from_memory(bytes.data(), size) ||
      !stbi_info_from_memory(bytes.data(), size, &width, &height, &channels)) {
    return fail(stb::failure("the data is not a Radiance HDR picture"), "decode");
  }
  const layout shape{std::uint32_t(width), std::uint32_t(height), 3, sample_type::f32};
  auto started = sink.start(shape);
  if (!started) return started;
  int w, h, c;
  float* pixels = stbi_loadf_from_memory(bytes.data(), size, &w, &h, &c, 3);
  if (pixels == nullptr)
    return fail(stb::failure("the Radiance HDR data cannot be decoded"), "decode");
  for (int y = 0; y < h; ++y) {
    sink.take_row(reinterpret_cast<const std::uint8_t*>(pixels + std::size_t(y) * w * 3));
  }
  stbi_image_free(pixels);
  return {};
}

}  // namespace velmora::commands::picture
