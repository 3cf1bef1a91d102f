// WebP through libwebp: RGB or RGBA as the file holds (the first frame of an
// animation, drawn on its canvas), saved lossless.
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands/picture/codecs.hpp"

namespace velmora::commands::picture {
namespace {

struct anim_closer {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// An animation gives its first frame, as an animated GIF does: libwebp's animation
// decoder draws it on the canvas, transparent where the frame does not reach. The
// picture keeps its alpha channel only when some pixel is not fully opaque.
result<void> decode_first_frame(std::span<const std::uint8_t> bytes, row_sink& sink) {
  const WebPData data{bytes.data(), bytes.size()};
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options))
    return refuse(refusal::unsupported, "this libwebp cannot decode animations");
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  // The size is checked before the decoder makes its canvases: the demuxer reads
  // only the headers.
  std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> demux(WebPDemux(&data), WebPDemuxDelete);
  if (!demux) return refuse(refusal::damaged, "the animated WebP data is damaged");
  const std::uint32_t width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
  const std::uint32_t height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
  demux.reset();
  // The decoder holds the canvas, the canvas of the previous frame and the frame
  // it decodes, each of four bytes a pixel, beside the picture handed over.
  const layout rgba{width, height, 4, sample_type::u8};
  auto allowed = check_decode_limit(rgba, 3 * rgba.total_bytes());
  if (!allowed) return allowed;
  std::unique_ptr<WebPAnimDecoder, anim_closer> decoder(WebPAnimDecoderNew(&data, &options));
  if (!decoder) return refuse(refusal::damaged, "the animated WebP data is damaged");
  WebPAnimInfo info{};
  if (!WebPAnimDecoderGetInfo(decoder.get(), &info) || info.canvas_width != width ||
      info.canvas_height != height)
    return refuse(refusal::damaged, "the animated WebP data is damaged");
  std::uint8_t* canvas = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || canvas == nullptr)
    return refuse(refusal::damaged, "the first frame of the animated WebP is damaged");
  const std::size_t pixels = std::size_t{width} * height;
  bool translucent = false;
  for (std::size_t i = 0; i < pixels && !translucent; ++i) translucent = canvas[i * 4 + 3] != 255;
  const layout shape{width, height, std::uint8_t(translucent ? 4 : 3), sample_type::u8};
  auto started = sink.start(shape);
  if (!started) return started;
  std::vector<std::uint8_t> row(shape.row_bytes());
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* from = canvas + std::size_t{y} * rgba.row_bytes();
    if (translucent) {
      sink.take_row(from);
      continue;
    }
    for (std::uint32_t x = 0; x < width; ++x) std::memcpy(&row[x * 3], from + x * 4, 3);
    sink.take_row(row.data());
  }
  return {};
}

}  // namespace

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
  if (features.has_animation) return decode_first_frame(bytes, sink);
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
    return refuse_save(save_refusal::samples, "the WebP encoder takes 8-bit samples only");
  if (picture.shape.width > 16383 || picture.shape.height > 16383) {
    return refuse_save(save_refusal::too_large, "WebP pictures are at most 16383 pixels a side");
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
    return refuse_save(save_refusal::failed, "the WebP encoder failed");
  }
  out.write(output, size);
  WebPFree(output);
  return out.finish();
}

}  // namespace velmora::commands::picture
