// QOI through the reference qoi.h: RGB or RGBA as the file says; grey pictures are
// saved as RGB.
#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <qoi.h>
#pragma GCC diagnostic pop

#include <cstdlib>

#include "commands/picture/codecs.hpp"

namespace velmora::commands::picture {

result<void> decode_qoi(std::span<const std::uint8_t> bytes, row_sink& sink) {
  // The shortest file accepted is the 14-byte header plus the 8 bytes of end padding. The size is
  // tested first, so the fixed offsets read below exist.
  if (bytes.size() < QOI_HEADER_SIZE + 8 || bytes[0] != 'q' || bytes[1] != 'o' || bytes[2] != 'i' ||
      bytes[3] != 'f') {
    return refuse(refusal::not_this_format, "the data is not a QOI picture (wrong magic)");
  }
  // Header numbers are stored high byte first: 00 00 02 80 is 640.
  auto u32 = [&](std::size_t at) {
    return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 |
           std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
  };
  const std::uint8_t channels = bytes[12];
  if (channels != 3 && channels != 4) return refuse(refusal::damaged, "the QOI header is damaged");
  const layout shape{u32(4), u32(8), channels, sample_type::u8};
  // qoi.h repeats the last pixel past the end of the data; a byte covers at most 62
  // pixels (a run), so a file too short for its size is refused.
  auto allowed = check_decode_limit(shape);
  if (!allowed) return allowed;
  // The padding is counted as data too, which only makes the bound looser: a 22-byte file may
  // claim up to 8 * 62 = 496 pixels. The product is taken in 64 bits, since two 32-bit sides can
  // overflow 32.
  if (std::uint64_t{shape.width} * shape.height > (bytes.size() - QOI_HEADER_SIZE) * 62)
    return refuse(refusal::damaged, "the QOI data ends too early");
  auto started = sink.start(shape);
  if (!started) return started;
  qoi_desc description{};
  // qoi_decode takes its size as an int, hence the clamp. Passing the header's channel count makes
  // the pixels match the layout that the sink was started with.
  void* pixels = qoi_decode(bytes.data(), int(std::min<std::size_t>(bytes.size(), 0x7fffffff)),
                            &description, channels);
  if (pixels == nullptr) return refuse(refusal::damaged, "the QOI data cannot be decoded");
  const bool whole = description.width == shape.width && description.height == shape.height;
  if (whole) deliver_and_release(static_cast<std::uint8_t*>(pixels), shape, sink);
  std::free(pixels);
  if (!whole) return refuse(refusal::damaged, "the QOI data cannot be decoded");
  return {};
}

// The encoder of qoi.h, op for op, written here to stream: qoi.h makes a buffer of
// the largest possible size (five bytes a pixel) before the first byte is written.
result<void> encode_qoi(const image& picture, byte_output& out) {
  if (picture.shape.type != sample_type::u8)
    return refuse_save(save_refusal::samples, "the QOI encoder takes 8-bit samples only");
  image storage;
  const image& source =
      in_layout(picture, picture.shape.has_alpha() ? 4 : 3, sample_type::u8, storage);
  const std::uint32_t width = source.shape.width, height = source.shape.height;
  const int channels = source.shape.channels;
  // The zero tests come first because the last one divides by width.
  if (width == 0 || height == 0 || height >= QOI_PIXELS_MAX / width)
    return refuse_save(save_refusal::failed, "the QOI encoder refused the picture");

  std::vector<std::uint8_t> bytes;
  bytes.reserve(1 << 16);
  auto put32 = [&](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(std::uint8_t(v >> shift));
  };
  // These five fields make up the 14-byte header, at the offsets that decode_qoi reads: width at
  // 4, height at 8, channels at 12.
  put32(QOI_MAGIC);
  put32(width);
  put32(height);
  bytes.push_back(std::uint8_t(channels));
  bytes.push_back(QOI_SRGB);

  struct rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const rgba&) const = default;
  };
  rgba index[64] = {};
  // A decoder starts with all-zero slots, alpha included, while rgba defaults to alpha 255.
  // Without this loop opaque black would match its untouched slot 53, and the index op written
  // would be read back as transparent black.
  for (auto& entry : index) entry.a = 0;
  rgba previous;
  int run = 0;
  const std::uint64_t pixels = std::uint64_t{width} * height;
  std::uint64_t at = 0;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = source.row(y);
    for (std::uint32_t x = 0; x < width; ++x, ++at) {
      const std::uint8_t* p = row + std::size_t{x} * channels;
      // Starting from the previous pixel keeps alpha at 255 throughout a three-channel picture.
      rgba px = previous;
      px.r = p[0], px.g = p[1], px.b = p[2];
      if (channels == 4) px.a = p[3];
      if (px == previous) {
        ++run;
        // A run is stored less one in six bits and stops at 62, because 63 and 64 would give the
        // bytes of the RGB and RGBA tags. The last pixel also closes a run, as no later pixel
        // would write it out.
        if (run == 62 || at == pixels - 1) {
          bytes.push_back(std::uint8_t(QOI_OP_RUN | (run - 1)));
          run = 0;
        }
      } else {
        // The pending run stands for earlier pixels, so it goes out before this pixel's op.
        if (run > 0) {
          bytes.push_back(std::uint8_t(QOI_OP_RUN | (run - 1)));
          run = 0;
        }
        // Pixel (10, 20, 30, 255) sums to 30 + 100 + 210 + 2805 = 3145 and takes slot 9. Pixels
        // that share a slot replace one another, so the full value is compared.
        const int slot = (px.r * 3 + px.g * 5 + px.b * 7 + px.a * 11) % 64;
        if (index[slot] == px) {
          bytes.push_back(std::uint8_t(QOI_OP_INDEX | slot));
        } else {
          index[slot] = px;
          if (px.a == previous.a) {
            // Differences wrap modulo 256, as the decoder's additions do: going from 255 to 0
            // counts as +1.
            const auto vr = static_cast<signed char>(px.r - previous.r);
            const auto vg = static_cast<signed char>(px.g - previous.g);
            const auto vb = static_cast<signed char>(px.b - previous.b);
            const auto vg_r = static_cast<signed char>(vr - vg);
            const auto vg_b = static_cast<signed char>(vb - vg);
            if (vr > -3 && vr < 2 && vg > -3 && vg < 2 && vb > -3 && vb < 2) {
              // Each difference of -2 to 1 is stored plus 2 in two bits: 1, 0, -1 become 3, 2, 1
              // and give the byte 0x79.
              bytes.push_back(std::uint8_t(QOI_OP_DIFF | (vr + 2) << 4 | (vg + 2) << 2 | (vb + 2)));
            } else if (vg_r > -9 && vg_r < 8 && vg > -33 && vg < 32 && vg_b > -9 && vg_b < 8) {
              // Green's change is stored plus 32, those of red and blue relative to green plus 8.
              // Changes of 12, 10, 7 give 2 and -3 against green, hence the bytes 0xaa 0xa5.
              bytes.push_back(std::uint8_t(QOI_OP_LUMA | (vg + 32)));
              bytes.push_back(std::uint8_t((vg_r + 8) << 4 | (vg_b + 8)));
            } else {
              bytes.insert(bytes.end(), {QOI_OP_RGB, px.r, px.g, px.b});
            }
          } else {
            bytes.insert(bytes.end(), {QOI_OP_RGBA, px.r, px.g, px.b, px.a});
          }
        }
      }
      previous = px;
      // One pixel adds at most 6 bytes, a closing run and an RGBA op, so flushing here keeps the
      // buffer within its reserved 65536 bytes, the final padding included.
      if (bytes.size() >= (1 << 16) - 8) {
        out.write(bytes.data(), bytes.size());
        bytes.clear();
      }
    }
  }
  bytes.insert(bytes.end(), std::begin(qoi_padding), std::end(qoi_padding));
  out.write(bytes.data(), bytes.size());
  return out.finish();
}

}  // namespace velmora::commands::picture
