// WebP through libwebp: RGB or RGBA as the file holds, saved lossless.
#include <webp/decode.h>
#include <webp/encode.h>

#include <cstring>
#include <memory>
#include <string>

#include "commands/picture/codecs.hpp"

namespace velmora::commands::picture {

result<void> decode_webp(std::span<const std::uint8_t> bytes, row_sink& sink) {
  WebPBitstreamFeatures features{};
  const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
  if (status != VP8_STATUS_OK) {
    const bool riff = bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
                      std::memcmp(bytes.data() + 8, "WEBP", 4) == 0;
    const refusal why = !riff                                      ? refusal::not_this_format
                        : status == VP8_STATUS_UNSUPPORTED_FEATURE ? refusal::unsupported
                                                                   : refusal::damaged;
    return refuse(why,
                  "the data is not a WebP picture (status " + std::to_string(int(status)) + ")");
  }
  if (features.has_animation)
    return refuse(refusal::unsupported, "animated WebP pictures cannot be decoded");
  const std::uint8_t channels = features.has_alpha ? 4 : 3;
  const layout shape{std::uint32_t(features.width), std::uint32_t(features.height), channels,
                     sample_type::u8};
  // libwebp's own memory beside the picture: a lossless picture is decoded into a
  // 32-bit pixel buffer of its own first; a lossy one keeps its alpha plane and a
  // few rows of macroblocks.
  const std::uint64_t pixels = std::uint64_t(features.width) * std::uint64_t(features.height);
  const std::uint64_t held = features.format == 2 ? 4 * pixels
                                                  : (features.has_alpha ? pixels : 0) +
                                                        48 * std::uint64_t(shape.row_bytes());
  auto allowed = check_decode_limit(shape, held);
  if (!allowed) return allowed;
  auto started = sink.start(shape);
  if (!started) return started;
  const std::size_t total = shape.total_bytes();
  std::unique_ptr<std::uint8_t[]> decoded(new std::uint8_t[total]);
  const int stride = static_cast<int>(shape.row_bytes());
  const std::uint8_t* done =
      channels == 4 ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), decoded.get(), total, stride)
                    : WebPDecodeRGBInto(bytes.data(), bytes.size(), decoded.get(), total, stride);
  if (done == nullptr) return refuse(refusal::damaged, "the WebP data is damaged");
  deliver_and_release(decoded.get(), shape, sink);
  return {};
}

result<void> encode_webp(const image& picture, byte_output& out) {
  if (picture.shape.type != sample_type::u8)
    return fail("the WebP encoder takes 8-bit samples only", "encode");
  if (picture.shape.width > 16383 || picture.shape.height > 16383) {
    return fail("WebP pictures are at most 16383 pixels a side", "encode");
  }
  const bool alpha = picture.shape.has_alpha();
  image storage;
  const image& source = in_layout(picture, alpha ? 4 : 3, sample_type::u8, storage);
  std::uint8_t* output = nullptr;
  const int stride = static_cast<int>(source.shape.row_bytes());
  const std::size_t size = alpha
                               ? WebPEncodeLosslessRGBA(source.data.data(), int(source.shape.width),
                                                        int(source.shape.height), stride, &output)
                               : WebPEncodeLosslessRGB(source.data.data(), int(source.shape.width),
                                                       int(source.shape.height), stride, &output);
  if (size == 0) {
    WebPFree(output);
    return fail("the WebP encoder failed", "encode");
  }
  out.write(output, size);
  WebPFree(output);
  return out.finish();
}

}  // namespace velmora::commands::picture
