// BMP: decoded by stb_image (BMP only), saved by stb_image_write (24-bit, or 32-bit
// with alpha). Also decodes the bitmaps inside ICO files, whose height counts the
// transparency mask that follows the colours.
#define STBI_ONLY_BMP
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/picture/bmp_in_ico.hpp"
#include "commands/picture/stb_decoder.hpp"
#include "commands/picture/stb_encoder.hpp"

namespace velmora::commands::picture {
namespace {

std::uint32_t le16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8;
}
std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return le16(bytes, at) | le16(bytes, at + 2) << 16;
}

// The file header and the start of the information header, as the file has them.
struct bmp_header {
  std::uint32_t info_bytes = 0;  // size of the information header: 12, 40, 56, 108, 124…
  std::uint64_t offset = 0;      // where the pixels start
  std::int64_t width = 0;
  std::int64_t height = 0;  // below zero: rows stored top-down
  std::uint32_t bits = 0;
  std::uint32_t compression = 0;
};

std::optional<bmp_header> read_header(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 26) return std::nullopt;
  bmp_header header;
  header.offset = le32(bytes, 10);
  header.info_bytes = le32(bytes, 14);
  if (header.info_bytes == 12) {
    header.width = le16(bytes, 18), header.height = le16(bytes, 20);
    header.bits = le16(bytes, 24);
    return header;
  }
  if (bytes.size() < 34) return std::nullopt;
  header.width = static_cast<std::int32_t>(le32(bytes, 18));
  header.height = static_cast<std::int32_t>(le32(bytes, 22));
  header.bits = le16(bytes, 28);
  header.compression = le32(bytes, 30);
  return header;
}

// stb_image reads past the end of the pixels as zeros, so that a few bytes declaring
// a large picture would take as long as a whole one: the rows of an uncompressed
// bitmap (the only kind it reads) must all be there.
bool rows_present(std::span<const std::uint8_t> bytes, const bmp_header& header) {
  const std::uint64_t width = std::uint64_t(std::max<std::int64_t>(header.width, 0));
  const std::uint64_t height = std::uint64_t(header.height < 0 ? -header.height : header.height);
  const std::uint64_t stride = (width * header.bits + 31) / 32 * 4;
  return header.offset <= bytes.size() && stride * height <= bytes.size() - header.offset;
}

bool bmp_rows_present(std::span<const std::uint8_t> bytes) {
  const auto header = read_header(bytes);
  if (!header) return true;  // stb_image refuses it
  if (header->info_bytes != 12 && header->compression != 0 && header->compression != 3)
    return true;  // refused by stb_image
  return rows_present(bytes, *header);
}

// The kinds of bitmap that stb_image does not read, told before it is asked.
std::optional<velmora::unexpected> refused_kind(const bmp_header& header) {
  static constexpr std::uint32_t known_headers[] = {12, 40, 56, 108, 124};
  if (std::find(std::begin(known_headers), std::end(known_headers), header.info_bytes) ==
      std::end(known_headers)) {
    return refuse(refusal::unsupported, "BMP information headers of " +
                                            std::to_string(header.info_bytes) +
                                            " bytes are not supported");
  }
  if (header.compression == 1 || header.compression == 2)
    return refuse(refusal::unsupported, "run-length BMP pictures are not supported");
  if (header.compression != 0 && header.compression != 3) {
    return refuse(refusal::unsupported,
                  "BMP compression " + std::to_string(header.compression) + " is not supported");
  }
  if (header.width <= 0 || header.height == 0)
    return refuse(refusal::damaged, "the BMP picture has no valid size");
  return std::nullopt;
}

// A 56-byte information header (BITMAPV3INFOHEADER) holds its colour masks inside
// itself, where the 108-byte one has them too; stb_image reads the masks of a
// 56-byte one from the bytes after it instead. The header is handed over in the
// 108-byte form, the rest of the file as it is, from the pixels on (without a
// palette, nothing lies between the header and the pixels that anyone reads).
std::vector<std::uint8_t> v4_head(std::span<const std::uint8_t> bytes) {
  constexpr std::uint32_t file_header = 14, v3 = 56, v4 = 108;
  std::vector<std::uint8_t> head(bytes.begin(), bytes.begin() + file_header + v3);
  head.resize(file_header + v4, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) head[at + i] = std::uint8_t(v >> (8 * i));
  };
  put32(10, file_header + v4);
  put32(14, v4);
  return head;
}

}  // namespace

result<void> decode_bmp(std::span<const std::uint8_t> bytes, row_sink& sink) {
  if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') {
    return refuse(refusal::not_this_format, "the data is not a BMP picture (no BM signature)");
  }
  const auto header = read_header(bytes);
  if (!header) return refuse(refusal::damaged, "the BMP header ends too early");
  if (auto refused = refused_kind(*header)) return *refused;
  if (!rows_present(bytes, *header)) return refuse(refusal::damaged, "the BMP data ends too early");
  // stb_image tells the height of a bitmap stored top-down (a negative height) as the
  // unsigned value of its bits: the header's own value is taken instead.
  const auto height = std::uint32_t(std::min<std::int64_t>(
      header->height < 0 ? -header->height : header->height, std::int64_t{UINT32_MAX}));
  stb::input source{bytes};
  std::vector<std::uint8_t> head;
  if (header->info_bytes == 56 && header->compression == 3) {
    if (header->offset < 14 + 56)
      return refuse(refusal::damaged, "the BMP pixels overlap its header");
    head = v4_head(bytes);
    source = stb::input{bytes, head, std::size_t(header->offset)};
  }
  return stb::decode_8bit(source, sink, "the BMP data cannot be decoded", 0, height);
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
  if (dib.size() < 40 || u32(0) < 40)
    return refuse(refusal::damaged, "the ICO bitmap header is damaged");
  const std::uint32_t header = u32(0);
  const auto width = static_cast<std::int32_t>(u32(4));
  const auto height = static_cast<std::int32_t>(u32(8)) / 2;  // colours, then the mask
  const std::uint32_t bits = u16(14);
  std::uint32_t colours = u32(32);
  if (colours == 0 && bits <= 8) colours = 1u << bits;
  if (width <= 0 || height <= 0)
    return refuse(refusal::damaged, "the ICO bitmap has no valid size");
  if (header > dib.size() || colours > (dib.size() - header) / 4)
    return refuse(refusal::damaged, "the ICO bitmap header is damaged");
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
  if (!bmp_rows_present(file)) return refuse(refusal::damaged, "the ICO bitmap ends too early");
  int w, h, c;
  stbi_uc* pixels = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &c, 4);
  if (pixels == nullptr)
    return refuse(refusal::damaged, stb::failure("the ICO bitmap cannot be decoded"));
  std::unique_ptr<stbi_uc, void (*)(void*)> owned(pixels, stbi_image_free);
  if (w != width || h != height)
    return refuse(refusal::damaged, "the ICO bitmap cannot be decoded");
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
