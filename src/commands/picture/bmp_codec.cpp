// BMP: decoded here, saved by stb_image_write (24-bit, or 32-bit with alpha). The
// decoder reads every uncompressed kind that Windows and OS/2 write: the 12-byte
// OS/2 1.x header with its three-byte palette entries, the 16- and 64-byte OS/2
// 2.x headers, and the 40-, 52-, 56-, 108- and 124-byte Windows headers; 1, 2, 4
// and 8 bits a pixel through a palette, 16 and 32 bits under colour masks of any
// width (the default 5-5-5 and 8-8-8 ones without masks), and 24 bits. It also
// decodes the bitmaps inside ICO files, whose height counts the transparency mask
// that follows the colours.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "commands/picture/bmp_in_ico.hpp"
#include "commands/picture/stb_encoder.hpp"

namespace velmora::commands::picture {
namespace {

std::uint32_t le16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8;
}
std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return le16(bytes, at) | le16(bytes, at + 2) << 16;
}

constexpr std::uint32_t bi_rgb = 0, bi_rle8 = 1, bi_rle4 = 2, bi_bitfields = 3,
                        bi_alphabitfields = 6;

// A 16- or 32-bit pixel of a row, little-endian.
std::uint32_t packed_pixel(const std::uint8_t* row, std::uint32_t x, std::uint32_t bits) {
  const std::uint8_t* p = row + std::size_t{x} * (bits / 8);
  std::uint32_t v = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
  if (bits == 32) v |= std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
  return v;
}

// One colour channel under a mask: where it starts and how many bits it has.
struct channel_mask {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  static std::optional<channel_mask> of(std::uint32_t mask) {
    channel_mask c{mask};
    if (mask == 0) return c;
    c.shift = __builtin_ctz(mask);
    c.bits = 32 - __builtin_clz(mask) - c.shift;
    // The bits of a channel lie side by side; a mask with holes means nothing.
    const std::uint64_t run = ((std::uint64_t{1} << c.bits) - 1) << c.shift;
    if (run != mask) return std::nullopt;
    return c;
  }

  // The channel's value in 8 bits: a narrower one has its bits repeated below
  // themselves (as ImageMagick and gdk-pixbuf read 4-, 5- and 6-bit channels), so
  // that 0 stays 0 and all ones becomes 255 at every width; a wider one keeps its
  // 8 high bits.
  std::uint8_t value(std::uint32_t pixel) const {
    if (bits == 0) return 0;
    const std::uint32_t v = (pixel & mask) >> shift;
    if (bits >= 8) return std::uint8_t(v >> (bits - 8));
    std::uint32_t out = 0;
    int filled = 0;
    for (; filled < 8; filled += bits) out = out << bits | v;
    return std::uint8_t(out >> (filled - 8));
  }
};

// A bitmap as its headers describe it, with what it takes to read its rows.
struct dib {
  std::uint32_t info_bytes = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;  // below zero: rows stored top-down
  std::uint32_t bits = 0;
  std::uint32_t compression = 0;
  std::array<channel_mask, 4> masks{};               // R, G, B, A
  std::vector<std::array<std::uint8_t, 3>> palette;  // R, G, B
  std::size_t pixels_at = 0;
  std::uint64_t stride = 0;
  bool alpha = false;  // the pixels have an alpha channel

  std::uint32_t rows() const { return std::uint32_t(height < 0 ? -height : height); }
  std::uint32_t channels() const { return alpha ? 4 : 3; }

  // Row `y` from the top, as R, G, B (and A when the picture has alpha).
  void read_row(std::span<const std::uint8_t> bytes, std::uint32_t y, std::uint8_t* out) const {
    const std::uint32_t stored = height < 0 ? y : rows() - 1 - y;
    const std::uint8_t* row = bytes.data() + pixels_at + stride * stored;
    const std::uint32_t n = channels();
    for (std::uint32_t x = 0; x < std::uint32_t(width); ++x, out += n) {
      if (bits <= 8) {
        const std::uint32_t bit = x * bits;
        const std::uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        // An index past the palette is black, as other readers show it.
        static constexpr std::array<std::uint8_t, 3> black{};
        const auto& c = index < palette.size() ? palette[index] : black;
        out[0] = c[0], out[1] = c[1], out[2] = c[2];
        if (alpha) out[3] = 255;
        continue;
      }
      if (bits == 24) {
        const std::uint8_t* p = row + std::size_t{x} * 3;
        out[0] = p[2], out[1] = p[1], out[2] = p[0];
        if (alpha) out[3] = 255;
        continue;
      }
      const std::uint32_t pixel = packed_pixel(row, x, bits);
      for (std::uint32_t c = 0; c < n; ++c) out[c] = masks[c].value(pixel);
    }
  }
};

std::optional<velmora::unexpected> refused_compression(std::uint32_t compression,
                                                       std::uint32_t info_bytes,
                                                       std::uint32_t bits) {
  if (compression == bi_rle8 || compression == bi_rle4 ||
      (compression == 4 && (info_bytes == 16 || info_bytes == 64)))
    return refuse(refusal::unsupported, "run-length BMP pictures are not supported");
  if (compression == bi_bitfields && (info_bytes == 16 || info_bytes == 64))
    return refuse(refusal::unsupported, "Huffman-coded OS/2 BMP pictures are not supported");
  if (compression == 4 || compression == 5)
    return refuse(refusal::unsupported, "BMP files holding a JPEG or PNG are not supported");
  if (compression != bi_rgb && compression != bi_bitfields && compression != bi_alphabitfields) {
    return refuse(refusal::unsupported,
                  "BMP compression " + std::to_string(compression) + " is not supported");
  }
  if (compression != bi_rgb && bits != 16 && bits != 32)
    return refuse(refusal::damaged,
                  "BMP colour masks are given for " + std::to_string(bits) + "-bit pixels");
  return std::nullopt;
}

// What the information header says beyond the bitmap's shape: how its palette
// is written.
struct palette_form {
  std::uint32_t colours_used = 0;  // 0: as many as the indices reach
  std::size_t entry_bytes = 4;     // 3 behind the OS/2 1.x header
};

// The information header at `info_at`: its size, the picture's size, depth and
// compression, refusing the kinds that are not read.
result<palette_form> read_info(std::span<const std::uint8_t> bytes, std::size_t info_at,
                               bool halved_height, dib& d) {
  if (bytes.size() < info_at + 4) return refuse(refusal::damaged, "the BMP header ends too early");
  d.info_bytes = le32(bytes, info_at);
  static constexpr std::uint32_t known[] = {12, 16, 40, 52, 56, 64, 108, 124};
  if (std::find(std::begin(known), std::end(known), d.info_bytes) == std::end(known)) {
    return refuse(
        refusal::unsupported,
        "BMP information headers of " + std::to_string(d.info_bytes) + " bytes are not supported");
  }
  if (bytes.size() - info_at < d.info_bytes)
    return refuse(refusal::damaged, "the BMP header ends too early");
  const auto info = bytes.subspan(info_at, d.info_bytes);
  palette_form form;
  if (d.info_bytes == 12) {
    d.width = le16(info, 4), d.height = le16(info, 6);
    d.bits = le16(info, 10);
    form.entry_bytes = 3;
  } else {
    d.width = static_cast<std::int32_t>(le32(info, 4));
    d.height = static_cast<std::int32_t>(le32(info, 8));
    d.bits = le16(info, 14);
    if (d.info_bytes >= 40) d.compression = le32(info, 16);
  }
  if (halved_height) d.height /= 2;
  if (d.info_bytes >= 40) form.colours_used = le32(info, 32);
  if (d.width <= 0 || d.height == 0 || d.height == INT32_MIN)
    return refuse(refusal::damaged, "the BMP picture has no valid size");
  static constexpr std::uint32_t depths[] = {1, 2, 4, 8, 16, 24, 32};
  if (std::find(std::begin(depths), std::end(depths), d.bits) == std::end(depths)) {
    return refuse(refusal::unsupported,
                  "BMP pictures of " + std::to_string(d.bits) + " bits a pixel are not supported");
  }
  if (auto refused = refused_compression(d.compression, d.info_bytes, d.bits)) return *refused;
  return form;
}

// The colour masks: inside the header from 52 bytes on (R, G, B; A from 56), or
// right after a 40-byte one (three, or four for BI_ALPHABITFIELDS), whose end
// `after` then moves past them. Sets whether the alpha channel is the picture's
// own, or only possibly so (`empty_alpha_opaque`: fourth bytes that may all be 0).
result<void> read_masks(std::span<const std::uint8_t> bytes, std::size_t info_at,
                        std::size_t& after, dib& d, bool& empty_alpha_opaque) {
  std::array<std::uint32_t, 4> masks{};
  empty_alpha_opaque = false;
  if (d.compression == bi_bitfields || d.compression == bi_alphabitfields) {
    const std::size_t count = d.compression == bi_alphabitfields ? 4 : 3;
    if (d.info_bytes == 40) {
      if (bytes.size() - after < 4 * count)
        return refuse(refusal::damaged, "the BMP colour masks are missing");
      for (std::size_t c = 0; c < count; ++c) masks[c] = le32(bytes, after + 4 * c);
      after += 4 * count;
    } else {
      const auto info = bytes.subspan(info_at, d.info_bytes);
      for (std::size_t c = 0; c < 3; ++c) masks[c] = le32(info, 40 + 4 * c);
      if (d.info_bytes >= 56) masks[3] = le32(info, 52);
    }
    // An alpha mask that the header gives is the picture's alpha, 0 or not, as
    // Pillow, ImageMagick and gdk-pixbuf show it.
    d.alpha = masks[3] != 0;
  } else if (d.bits == 16) {
    masks = {0x7C00, 0x03E0, 0x001F, 0};
  } else if (d.bits == 32) {
    // BI_RGB: the fourth byte is unused. Behind a 40-byte header, programs put alpha
    // there, and readers (ImageMagick, browsers) take it when some pixel has one
    // that is not zero. A later header can say what its alpha is, but its alpha
    // mask counts only with BI_BITFIELDS: Pillow, ImageMagick and gdk-pixbuf show
    // such a picture opaque, and so it is here.
    masks = {0xFF0000, 0xFF00, 0xFF, d.info_bytes == 40 ? 0xFF000000 : 0};
    empty_alpha_opaque = d.info_bytes == 40;
  }
  for (std::size_t c = 0; c < 4; ++c) {
    auto mask = channel_mask::of(masks[c]);
    if (!mask || (d.bits == 16 && masks[c] > 0xFFFF))
      return refuse(refusal::damaged, "the BMP colour masks are damaged");
    d.masks[c] = *mask;
  }
  return {};
}

// The palette, from `after` (the end of the header and masks), which moves past
// it. Its length is the header's count of colours, or the whole range of
// indices; without a count (an OS/2 1.x header has none) it ends where the
// pixels start when they start sooner. An ICO bitmap's palette is as long as its
// count says, present or not.
void read_palette(std::span<const std::uint8_t> bytes, std::size_t& after,
                  std::optional<std::uint64_t> pixels_at, const palette_form& form, dib& d) {
  const std::uint64_t full = 1u << d.bits;
  const std::uint64_t listed = form.colours_used != 0 ? form.colours_used : full;
  std::uint64_t entries = std::min(listed, full);
  if (pixels_at && *pixels_at > after && form.colours_used == 0)
    entries = std::min<std::uint64_t>(entries, (*pixels_at - after) / form.entry_bytes);
  entries = std::min<std::uint64_t>(entries, (bytes.size() - after) / form.entry_bytes);
  d.palette.resize(entries);
  for (std::size_t i = 0; i < entries; ++i) {
    const std::uint8_t* p = bytes.data() + after + i * form.entry_bytes;
    d.palette[i] = {p[2], p[1], p[0]};
  }
  const std::uint64_t stored = pixels_at ? entries : listed;
  after += std::size_t(std::min<std::uint64_t>(stored * form.entry_bytes, bytes.size() - after));
}

// Where the rows start: at `pixels_at`, when the file says so (a BMP file's
// header), else right after the palette (an ICO entry). An offset that points
// back into the headers or the palette (a writer that left the palette out of
// its count) is read from the palette's end, where the rows are, when the file
// holds them all there; otherwise the file is damaged.
result<void> place_rows(std::span<const std::uint8_t> bytes, std::size_t palette_end,
                        std::optional<std::uint64_t> pixels_at, dib& d) {
  d.stride = (std::uint64_t(d.width) * d.bits + 31) / 32 * 4;
  const std::uint64_t need = d.stride * d.rows();
  const auto fits = [&](std::uint64_t start) {
    return start <= bytes.size() && need <= bytes.size() - start;
  };
  std::uint64_t start = pixels_at.value_or(palette_end);
  if (start < palette_end) {
    if (!fits(palette_end))
      return refuse(refusal::damaged, "the BMP pixels are said to start inside its palette");
    start = palette_end;
  }
  if (!fits(start)) return refuse(refusal::damaged, "the BMP data ends too early");
  d.pixels_at = std::size_t(start);
  return {};
}

// Whether some pixel's fourth byte is not 0, when those bytes may be alpha.
bool any_alpha(std::span<const std::uint8_t> bytes, const dib& d) {
  for (std::uint32_t y = 0; y < d.rows(); ++y) {
    const std::uint8_t* row = bytes.data() + d.pixels_at + d.stride * y;
    for (std::uint32_t x = 0; x < std::uint32_t(d.width); ++x) {
      if ((packed_pixel(row, x, d.bits) & d.masks[3].mask) != 0) return true;
    }
  }
  return false;
}

// Reads the information header at `info_at` of `bytes`, the colour masks and the
// palette that follow it. `pixels_at` is where the rows start, when the file says
// so (a BMP file's header); without it (an ICO entry) they follow the palette, and
// the header's height counts the transparency mask after the colours as well.
result<dib> read_dib(std::span<const std::uint8_t> bytes, std::size_t info_at,
                     std::optional<std::uint64_t> pixels_at, bool halved_height = false) {
  dib d;
  auto form = read_info(bytes, info_at, halved_height, d);
  if (!form) return unexpected(form.error());
  std::size_t after = info_at + d.info_bytes;
  bool empty_alpha_opaque = false;
  if (auto masks = read_masks(bytes, info_at, after, d, empty_alpha_opaque); !masks)
    return unexpected(masks.error());
  if (d.bits <= 8) read_palette(bytes, after, pixels_at, *form, d);
  if (auto placed = place_rows(bytes, after, pixels_at, d); !placed)
    return unexpected(placed.error());
  // A 32-bit BI_RGB picture whose fourth bytes are all 0 left them empty: it is
  // opaque, as other readers show it.
  if (empty_alpha_opaque) d.alpha = any_alpha(bytes, d);
  return d;
}

result<void> deliver(const dib& d, std::span<const std::uint8_t> bytes, row_sink& sink) {
  const layout shape{std::uint32_t(d.width), d.rows(), std::uint8_t(d.channels()), sample_type::u8};
  auto started = sink.start(shape);
  if (!started) return started;
  std::vector<std::uint8_t> row(shape.row_bytes());
  for (std::uint32_t y = 0; y < shape.height; ++y) {
    std::uint8_t* into = sink.row_space();
    if (into == nullptr) into = row.data();
    d.read_row(bytes, y, into);
    sink.take_row(into);
  }
  return {};
}

}  // namespace

result<void> decode_bmp(std::span<const std::uint8_t> bytes, row_sink& sink) {
  if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') {
    return refuse(refusal::not_this_format, "the data is not a BMP picture (no BM signature)");
  }
  if (bytes.size() < 18) return refuse(refusal::damaged, "the BMP header ends too early");
  auto d = read_dib(bytes, 14, le32(bytes, 10));
  if (!d) return unexpected(d.error());
  return deliver(*d, bytes, sink);
}

result<void> encode_bmp(const image& picture, byte_output& out) {
  if (picture.shape.type != sample_type::u8)
    return refuse_save(save_refusal::samples, "the BMP encoder takes 8-bit samples only");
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

result<void> decode_ico_bitmap(std::span<const std::uint8_t> bitmap, row_sink& sink) {
  if (bitmap.size() < 40 || le32(bitmap, 0) < 40)
    return refuse(refusal::damaged, "the ICO bitmap header is damaged");
  auto d = read_dib(bitmap, 0, std::nullopt, true);
  if (!d) return unexpected(d.error());
  const layout shape{std::uint32_t(d->width), d->rows(), 4, sample_type::u8};
  auto started = sink.start(shape);
  if (!started) return started;
  // Without alpha of its own, the mask (1 = transparent, rows bottom-up) gives it.
  const std::size_t mask_at = d->pixels_at + std::size_t(d->stride * d->rows());
  const std::size_t mask_stride = std::size_t((std::uint64_t(d->width) + 31) / 32) * 4;
  const bool masked = !d->alpha && mask_at <= bitmap.size() &&
                      mask_stride * std::size_t(shape.height) <= bitmap.size() - mask_at;
  std::vector<std::uint8_t> colours(std::size_t{shape.width} * d->channels());
  std::vector<std::uint8_t> row(shape.row_bytes());
  for (std::uint32_t y = 0; y < shape.height; ++y) {
    d->read_row(bitmap, y, colours.data());
    const std::uint8_t* mask =
        masked ? bitmap.data() + mask_at + mask_stride * std::size_t(shape.height - 1 - y)
               : nullptr;
    for (std::uint32_t x = 0; x < shape.width; ++x) {
      const std::uint8_t* c = colours.data() + std::size_t{x} * d->channels();
      std::uint8_t* p = row.data() + std::size_t{x} * 4;
      p[0] = c[0], p[1] = c[1], p[2] = c[2];
      p[3] = d->alpha ? c[3] : 255;
      if (mask != nullptr && ((mask[x / 8] >> (7 - x % 8)) & 1)) p[3] = 0;
    }
    sink.take_row(row.data());
  }
  return {};
}

}  // namespace velmora::commands::picture
