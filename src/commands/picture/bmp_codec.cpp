// BMP: decoded by stb_image (BMP only), saved by stb_image_write (24-bit, or 32-bit
// with alpha). Also decodes the bitmaps inside ICO files, whose height counts the
// transparency mask that follows the colours.
#define STBI_ONLY_BMP
#include <memory>

#include "commands/picture/bmp_in_ico.hpp"
#include "commands/picture/stb_decoder.hpp"
#include "commands/picture/stb_encoder.hpp"

namespace velmora::commands::picture {
namespace {

// stb_image reads past the end of the pixels as zeros, so that a few bytes declaring
// a large picture would take as long as a whole one: the rows of an uncompressed
// bitmap (the only kind it reads) must all be there.
bool bmp_rows_present(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 30) return true;  // stb_image refuses it
  auto u16 = [&](std::size_t at) {
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8;
  };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  const std::uint64_t offset = u32(10);
  std::uint64_t width, height, bits;
  if (u32(14) == 12) {
    width = u16(18), height = u16(20), bits = u16(24);
  } else {
    if (bytes.size() < 34) return true;
    const std::uint32_t compression = u32(30);
    if (compression != 0 && compression != 3) return true;  // refused by stb_image
    width = u32(18), bits = u16(28);
    const auto signed_height = static_cast<std::int32_t>(u32(22));
    height = signed_height < 0 ? std::uint64_t(-std::int64_t{signed_height})
                               : std::uint64_t(signed_height);
  }
  const std::uint64_t stride = (width * bits + 31) / 32 * 4;
  return offset <= bytes.size() && stride * height <= bytes.size() - offset;
}

}  // namespace

result<void> decode_bmp(std::span<const std::uint8_t> bytes, row_sink& sink) {
  if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') {
    return fail("the data is not a BMP picture (no BM signature)", "decode");
  }
  if (!bmp_rows_present(bytes)) return fail("the BMP data ends too early", "decode");
  return stb::decode_8bit(bytes, sink, "the BMP data cannot be decoded");
}

result<void> encode_bmp(const image& picture, byte_output& out) {
  if (picture.shape.type != sample_type::u8)
    return fail("the BMP encoder takes 8-bit samples only", "encode");
  // BMP has no grey with alpha: grey goes as colour, and alpha is kept in 32 bits.
  image storage;
  const image& source =
      in_layout(picture, picture.shape.has_alpha() ? 4 : 3, sample_type::u8, storage);
  return stb::encoded(
      [&](stbi_write_func* write, void* context) {
        return stbi_write_bmp_to_func(write, context, int(source.shape.width),
                                      int(source.shape.height), source.shape.channels,
                                      source.data.data());
      },
      "the BMP encoder failed", out);
}

result<void> decode_ico_bitmap(std::span<const std::uint8_t> dib, row_sink& sink) {
  auto u32 = [&](std::size_t at) {
    return std::uint32_t(dib[at]) | std::uint32_t(dib[at + 1]) << 8 |
           std::uint32_t(dib[at + 2]) << 16 | std::uint32_t(dib[at + 3]) << 24;
  };
  auto u16 = [&](std::size_t at) {
    return std::uint32_t(dib[at]) | std::uint32_t(dib[at + 1]) << 8;
  };
  if (dib.size() < 40 || u32(0) < 40) return fail("the ICO bitmap header is damaged", "decode");
  const std::uint32_t header = u32(0);
  const auto width = static_cast<std::int32_t>(u32(4));
  const auto height = static_cast<std::int32_t>(u32(8)) / 2;  // colours, then the mask
  const std::uint32_t bits = u16(14);
  std::uint32_t colours = u32(32);
  if (colours == 0 && bits <= 8) colours = 1u << bits;
  if (width <= 0 || height <= 0) return fail("the ICO bitmap has no valid size", "decode");
  if (header > dib.size() || colours > (dib.size() - header) / 4)
    return fail("the ICO bitmap header is damaged", "decode");
  // The limit first: the sizes below are then small enough to count without overflow.
  const layout shape{std::uint32_t(width), std::uint32_t(height), 4, sample_type::u8};
  auto allowed = check_decode_limit(shape);
  if (!allowed) return allowed;
  const std::size_t colour_bytes =
      std::size_t(((std::uint64_t(width) * bits + 31) / 32) * 4) * std::size_t(height);
  const std::size_t data_at = header + std::size_t{colours} * 4;

  // A BMP file around the bitmap, with the height of the colours alone.
  std::vector<std::uint8_t> file(14);
  file[0] = 'B', file[1] = 'M';
  const std::uint32_t offset = static_cast<std::uint32_t>(14 + data_at);
  for (int i = 0; i < 4; ++i) file[10 + i] = std::uint8_t(offset >> (8 * i));
  file.insert(file.end(), dib.begin(), dib.end());
  for (int i = 0; i < 4; ++i) file[14 + 8 + i] = std::uint8_t(std::uint32_t(height) >> (8 * i));
  if (!bmp_rows_present(file)) return fail("the ICO bitmap ends too early", "decode");
  int w, h, c;
  stbi_uc* pixels = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &c, 4);
  if (pixels == nullptr) return fail(stb::failure("the ICO bitmap cannot be decoded"), "decode");
  std::unique_ptr<stbi_uc, void (*)(void*)> owned(pixels, stbi_image_free);
  if (w != width || h != height) return fail("the ICO bitmap cannot be decoded", "decode");
  auto started = sink.start(shape);
  if (!started) return started;
  // Below 32 bits, the mask (1 = transparent, rows bottom-up) gives the alpha.
  const std::size_t mask_at = data_at + colour_bytes;
  const std::size_t mask_stride = std::size_t((std::uint64_t(width) + 31) / 32) * 4;
  const bool masked = bits < 32 && mask_at <= dib.size() &&
                      mask_stride * std::size_t(height) <= dib.size() - mask_at;
  std::vector<std::uint8_t> row(shape.row_bytes());
  for (std::int32_t y = 0; y < height; ++y) {
    std::memcpy(row.data(), pixels + std::size_t(y) * row.size(), row.size());
    if (masked) {
      const std::uint8_t* mask = dib.data() + mask_at + mask_stride * std::size_t(height - 1 - y);
      for (std::int32_t x = 0; x < width; ++x) {
        if ((mask[x / 8] >> (7 - x % 8)) & 1) row[std::size_t(x) * 4 + 3] = 0;
      }
    }
    sink.take_row(row.data());
  }
  return {};
}

}  // namespace velmora::commands::picture
