// TGA: decoded by stb_image (TGA only), saved by stb_image_write with RLE.
#define STBI_ONLY_TGA
#include "commands/picture/stb_decoder.hpp"
#include "commands/picture/stb_encoder.hpp"

namespace velmora::commands::picture {

result<void> decode_tga(std::span<const std::uint8_t> bytes, row_sink& sink) {
  return stb::decode_8bit(bytes, sink, "the TGA data cannot be decoded");
}

result<std::vector<std::uint8_t>> encode_tga(const image& picture) {
  if (picture.shape.type != sample_type::u8)
    return fail("the TGA encoder takes 8-bit samples only", "encode");
  if (picture.shape.width > 65535 || picture.shape.height > 65535)
    return fail("TGA pictures are at most 65535 pixels a side", "encode");
  return stb::encoded(
      [&](stbi_write_func* write, void* context) {
        return stbi_write_tga_to_func(write, context, int(picture.shape.width),
                                      int(picture.shape.height), picture.shape.channels,
                                      picture.data.data());
      },
      "the TGA encoder failed");
}

}  // namespace velmora::commands::picture
