#include "foreign_pictures.hpp"

#include <algorithm>
#include <array>
#include <map>

namespace velmora::tests {
namespace {

using commands::picture::image;
using commands::picture::layout;
using commands::picture::sample_type;
using bytes = std::vector<std::uint8_t>;
using rgba = std::array<std::uint8_t, 4>;

constexpr std::uint32_t width = 5, height = 3;

// The colours a picture is drawn with: `soft` ones, twelve in all; `extremes`,
// which keep to 0 and 255, held exactly at every depth (5-bit channels
// included); `two`, black and white, for one bit a pixel.
enum class tones { soft, extremes, two };

// Every row differs from the others and reads differently from either end, so a
// picture turned over or mirrored shows; with more than two tones the last two
// columns match, so that run-length coders have a run to write.
rgba colour(std::uint32_t x, std::uint32_t y, tones kind) {
  const std::uint32_t c = std::min<std::uint32_t>(x, 3);
  if (kind == tones::two) {
    const std::uint8_t v = x <= y ? 255 : 0;
    return {v, v, v, 255};
  }
  if (kind == tones::extremes) {
    return {std::uint8_t(c < 2 ? 255 : 0), std::uint8_t(y == 0 ? 255 : 0),
            std::uint8_t(c % 2 == 1 || c == 3 ? 255 : 0), 255};
  }
  return {std::uint8_t(30 + 60 * c), std::uint8_t(40 + 90 * y), std::uint8_t(200 - 50 * c + 10 * y),
          std::uint8_t(255 - 40 * y - 10 * c)};
}

std::uint8_t grey_of(const rgba& p) {
  return std::uint8_t((p[0] + p[1] + p[2]) / 3);
}

image expected(std::uint8_t channels, tones kind) {
  image picture = image::blank(layout{width, height, channels, sample_type::u8});
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const rgba p = colour(x, y, kind);
      std::uint8_t* at = picture.row(y) + x * channels;
      if (channels == 1) {
        at[0] = grey_of(p);
      } else {
        std::copy(p.begin(), p.begin() + channels, at);
      }
    }
  }
  return picture;
}

void le16(bytes& out, std::uint32_t v) {
  out.push_back(std::uint8_t(v)), out.push_back(std::uint8_t(v >> 8));
}
void le32(bytes& out, std::uint32_t v) {
  le16(out, v), le16(out, v >> 16);
}

// The distinct colours of the picture, in the order they first come.
std::vector<rgba> palette_of(tones kind) {
  std::vector<rgba> palette;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const rgba p = colour(x, y, kind);
      if (std::find(palette.begin(), palette.end(), p) == palette.end()) palette.push_back(p);
    }
  }
  return palette;
}

std::uint8_t index_of(const std::vector<rgba>& palette, const rgba& p) {
  return std::uint8_t(std::find(palette.begin(), palette.end(), p) - palette.begin());
}

// A channel placed under a colour mask, with as many of its high bits as it takes.
std::uint32_t under_mask(std::uint8_t value, std::uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = __builtin_ctz(mask), bits = __builtin_popcount(mask);
  return (std::uint32_t(value) >> (8 - bits)) << shift;
}

struct bmp_form {
  std::uint32_t bits;        // 1, 4 and 8 with a palette; 16 (5-5-5 unless masked), 24, 32
  std::uint32_t info_bytes;  // 40, 56 or 124
  bool top_down;
  std::array<std::uint32_t, 4> masks{};  // R, G, B, A with BI_BITFIELDS, in the 56-byte header
};

bytes bmp(const bmp_form& form, tones kind) {
  const bool bitfields = form.masks[0] != 0;
  const auto palette = form.bits <= 8 ? palette_of(kind) : std::vector<rgba>{};
  const std::uint32_t stride = (width * form.bits + 31) / 32 * 4;
  const std::uint32_t offset = 14 + form.info_bytes + std::uint32_t(palette.size()) * 4;
  bytes out = {'B', 'M'};
  le32(out, offset + stride * height);
  le32(out, 0);
  le32(out, offset);
  le32(out, form.info_bytes);
  le32(out, width);
  le32(out, form.top_down ? std::uint32_t(-std::int32_t(height)) : height);
  le16(out, 1);
  le16(out, form.bits);
  le32(out, bitfields ? 3 : 0);
  le32(out, stride * height);
  le32(out, 2835), le32(out, 2835);
  le32(out, std::uint32_t(palette.size()));
  le32(out, 0);
  if (form.info_bytes >= 56) {
    for (const std::uint32_t mask : form.masks) le32(out, mask);
  }
  // The colour space and the rest of the 124-byte header: none given.
  out.resize(14 + form.info_bytes, 0);
  for (const rgba& p : palette) out.insert(out.end(), {p[2], p[1], p[0], 0});
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint32_t y = form.top_down ? row : height - 1 - row;
    const std::size_t start = out.size();
    // Indices of fewer than 8 bits are packed from the high bits of a byte down.
    std::uint32_t packed = 0, filled = 0;
    for (std::uint32_t x = 0; x < width; ++x) {
      const rgba p = colour(x, y, kind);
      if (form.bits < 8) {
        packed = packed << form.bits | index_of(palette, p), filled += form.bits;
        if (filled == 8) out.push_back(std::uint8_t(packed)), packed = 0, filled = 0;
      } else if (form.bits == 8) {
        out.push_back(index_of(palette, p));
      } else if (form.bits == 16 && !bitfields) {
        le16(out, std::uint32_t(p[0] >> 3) << 10 | std::uint32_t(p[1] >> 3) << 5 | (p[2] >> 3));
      } else if (form.bits == 24) {
        out.insert(out.end(), {p[2], p[1], p[0]});
      } else if (!bitfields) {
        out.insert(out.end(), {p[2], p[1], p[0], p[3]});
      } else {
        std::uint32_t v = 0;
        for (int c = 0; c < 4; ++c) v |= under_mask(p[c], form.masks[c]);
        form.bits == 16 ? le16(out, v) : le32(out, v);
      }
    }
    if (filled > 0) out.push_back(std::uint8_t(packed << (8 - filled)));
    out.resize(start + stride, 0);
  }
  return out;
}

struct tga_form {
  std::uint32_t bits;  // of a pixel: 8 (grey or colour-mapped), 15, 16, 24, 32
  bool mapped;
  bool run_length;
  bool right_to_left;
  bool top_down;
};

bytes tga(const tga_form& form, tones kind) {
  const bool grey = form.bits == 8 && !form.mapped;
  const auto palette = form.mapped ? palette_of(kind) : std::vector<rgba>{};
  const std::uint8_t type = form.mapped ? 1 : grey ? 3 : 2;
  bytes out = {0, std::uint8_t(form.mapped ? 1 : 0),
               std::uint8_t(type + (form.run_length ? 8 : 0))};
  le16(out, 0);
  le16(out, std::uint32_t(palette.size()));
  out.push_back(form.mapped ? 24 : 0);
  le16(out, 0), le16(out, 0);
  le16(out, width), le16(out, height);
  out.push_back(std::uint8_t(form.bits));
  out.push_back(std::uint8_t((form.bits == 32 ? 8 : 0) | (form.right_to_left ? 0x10 : 0) |
                             (form.top_down ? 0x20 : 0)));
  for (const rgba& p : palette) out.insert(out.end(), {p[2], p[1], p[0]});
  auto pixel = [&](const rgba& p) {
    bytes b;
    if (form.mapped) {
      b.push_back(index_of(palette, p));
    } else if (grey) {
      b.push_back(grey_of(p));
    } else if (form.bits == 15 || form.bits == 16) {
      le16(b, std::uint32_t(p[0] >> 3) << 10 | std::uint32_t(p[1] >> 3) << 5 | (p[2] >> 3));
    } else {
      b.insert(b.end(), {p[2], p[1], p[0]});
      if (form.bits == 32) b.push_back(p[3]);
    }
    return b;
  };
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint32_t y = form.top_down ? row : height - 1 - row;
    std::vector<bytes> line;
    for (std::uint32_t i = 0; i < width; ++i)
      line.push_back(pixel(colour(form.right_to_left ? width - 1 - i : i, y, kind)));
    if (!form.run_length) {
      for (const bytes& b : line) out.insert(out.end(), b.begin(), b.end());
      continue;
    }
    // Runs of equal pixels as run packets, the others as raw packets; none crosses a row.
    for (std::size_t at = 0; at < line.size();) {
      std::size_t run = 1;
      while (at + run < line.size() && line[at + run] == line[at]) ++run;
      if (run > 1) {
        out.push_back(std::uint8_t(0x80 | (run - 1)));
        out.insert(out.end(), line[at].begin(), line[at].end());
        at += run;
        continue;
      }
      std::size_t raw = 1;
      while (at + raw < line.size() &&
             (at + raw + 1 >= line.size() || line[at + raw] != line[at + raw + 1]))
        ++raw;
      out.push_back(std::uint8_t(raw - 1));
      for (std::size_t i = 0; i < raw; ++i)
        out.insert(out.end(), line[at + i].begin(), line[at + i].end());
      at += raw;
    }
  }
  return out;
}

// GIF's LZW codes, least significant bit first, in sub-blocks of 255 bytes.
class lzw_writer {
 public:
  explicit lzw_writer(int min_code_size) : m_min(min_code_size) { reset(); }

  // Codes as a decoder reads them: its code width grows when its next free code
  // reaches the width's limit; a full table (4,096 codes) adds nothing and keeps
  // 12-bit codes until a clear code.
  void put(std::uint32_t code, bool adds) {
    m_bits |= std::uint64_t(code) << m_count;
    m_count += m_width;
    while (m_count >= 8) m_data.push_back(std::uint8_t(m_bits)), m_bits >>= 8, m_count -= 8;
    if (adds && m_decoder_next < 4096) ++m_decoder_next;
    if (m_decoder_next == (1u << m_width) && m_width < 12) ++m_width;
  }
  void clear() {
    put(1u << m_min, false);
    reset();
  }
  bytes finish() {
    put((1u << m_min) + 1, false);
    if (m_count > 0) m_data.push_back(std::uint8_t(m_bits));
    bytes out = {std::uint8_t(m_min)};
    for (std::size_t at = 0; at < m_data.size(); at += 255) {
      const std::size_t n = std::min<std::size_t>(255, m_data.size() - at);
      out.push_back(std::uint8_t(n));
      out.insert(out.end(), m_data.begin() + std::ptrdiff_t(at),
                 m_data.begin() + std::ptrdiff_t(at + n));
    }
    out.push_back(0);
    return out;
  }

 private:
  void reset() {
    m_width = m_min + 1;
    m_decoder_next = (1u << m_min) + 2;
  }

  int m_min;
  int m_width = 0;
  std::uint32_t m_decoder_next = 0;
  std::uint64_t m_bits = 0;
  int m_count = 0;
  bytes m_data;
};

// Codes the indices with an LZW table that is never cleared when it fills up
// (the clear code is "deferred"): the codes go on with the full table, and a clear
// code comes `clear_after` codes later, or never (0).
bytes lzw_without_clear_when_full(const std::vector<std::uint8_t>& indices, int clear_after) {
  lzw_writer writer(8);
  std::map<std::pair<std::uint32_t, std::uint8_t>, std::uint32_t> table;
  std::uint32_t next = 258;
  int full_codes = 0;
  bool first = true;
  writer.clear();
  std::uint32_t prefix = indices[0];
  for (std::size_t i = 1; i <= indices.size(); ++i) {
    if (i < indices.size()) {
      const auto found = table.find({prefix, indices[i]});
      if (found != table.end()) {
        prefix = found->second;
        continue;
      }
    }
    writer.put(prefix, !first);
    first = false;
    if (i == indices.size()) break;
    if (next < 4096) {
      table[{prefix, indices[i]}] = next++;
    } else if (++full_codes == clear_after) {
      writer.clear();
      table.clear(), next = 258, full_codes = 0, first = true;
    }
    prefix = indices[i];
  }
  return writer.finish();
}

foreign_picture gif_filling_the_code_table(const std::string& name, int clear_after) {
  constexpr std::uint32_t side = 80;  // 6,400 pixels: the table is full after about 4,500
  std::vector<std::uint8_t> indices(side * side);
  std::uint32_t state = 12345;
  for (auto& index : indices) {
    state = state * 1103515245u + 12345u;
    index = std::uint8_t(state >> 16);
  }
  bytes out = {'G', 'I', 'F', '8', '9', 'a'};
  le16(out, side), le16(out, side);
  out.insert(out.end(), {0xF7, 0, 0});  // a global table of 256 colours
  for (int i = 0; i < 256; ++i)
    out.insert(out.end(), {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7)});
  out.push_back(0x2C);
  le16(out, 0), le16(out, 0), le16(out, side), le16(out, side);
  out.push_back(0);
  const bytes codes = lzw_without_clear_when_full(indices, clear_after);
  out.insert(out.end(), codes.begin(), codes.end());
  out.push_back(0x3B);
  image picture = image::blank(layout{side, side, 4, sample_type::u8});
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const std::uint8_t v = indices[i];
    std::uint8_t* p = picture.data.data() + i * 4;
    p[0] = v, p[1] = std::uint8_t(255 - v), p[2] = std::uint8_t(v * 7), p[3] = 255;
  }
  return {name, "gif", out, picture};
}

// The same GIF as its writer left it without the block terminator that ends the
// frame's data: the trailer straight after the last sub-block, or nothing.
foreign_picture without_block_terminator(foreign_picture gif, const std::string& name,
                                         bool keep_trailer) {
  gif.name = name;
  gif.file.erase(gif.file.end() - 2, keep_trailer ? gif.file.end() - 1 : gif.file.end());
  return gif;
}

// A channel's value as a reader finds it under a mask of `bits` bits: the stored
// value (the high bits of the 8-bit one, or for a wider mask the 8 bits repeated
// below themselves), its bits repeated below themselves up to 8 bits.
std::uint32_t stored_under(std::uint8_t value, int bits) {
  if (bits <= 8) return std::uint32_t(value) >> (8 - bits);
  return std::uint32_t(value) << (bits - 8) | std::uint32_t(value) >> (16 - bits);
}
std::uint8_t read_back(std::uint8_t value, int bits) {
  if (bits >= 8) return value;
  const std::uint32_t v = stored_under(value, bits);
  std::uint32_t out = 0;
  int filled = 0;
  for (; filled < 8; filled += bits) out = out << bits | v;
  return std::uint8_t(out >> (filled - 8));
}

// Any uncompressed BMP: the 12-byte OS/2 1.x header (three-byte palette entries),
// the 16- and 64-byte OS/2 2.x ones, and the Windows ones of 40 bytes (masks after
// it) and of 52 bytes and more (masks inside it).
struct any_bmp {
  std::uint32_t info_bytes;
  std::uint32_t bits;
  std::uint32_t compression = 0;         // 0 BI_RGB, 3 BI_BITFIELDS, 6 BI_ALPHABITFIELDS
  std::array<std::uint32_t, 4> masks{};  // R, G, B, A: written as the header holds them
  bool palette = false;                  // a palette even above 8 bits
  std::uint32_t gap = 0;                 // bytes between the palette and the pixels
  bool empty_alpha = false;              // 32-bit pixels whose alpha (or fourth byte) is 0
  std::uint32_t offset_short = 0;        // the header's pixel offset falls this far short
};

int mask_bits(std::uint32_t mask) {
  return __builtin_popcount(mask);
}

bytes any_bmp_file(const any_bmp& form, tones kind) {
  const bool palette_used = form.bits <= 8;
  const auto palette = palette_used || form.palette ? palette_of(kind) : std::vector<rgba>{};
  const std::size_t entry = form.info_bytes == 12 ? 3 : 4;
  const std::uint32_t stride = (width * form.bits + 31) / 32 * 4;
  const std::size_t mask_count = form.info_bytes == 40 && form.compression == 3   ? 3
                                 : form.info_bytes == 40 && form.compression == 6 ? 4
                                                                                  : 0;
  const std::uint32_t offset =
      std::uint32_t(14 + form.info_bytes + 4 * mask_count + palette.size() * entry + form.gap);
  bytes out = {'B', 'M'};
  le32(out, offset + stride * height);
  le32(out, 0);
  le32(out, offset - form.offset_short);
  le32(out, form.info_bytes);
  if (form.info_bytes == 12) {
    le16(out, width), le16(out, height), le16(out, 1), le16(out, form.bits);
  } else {
    le32(out, width), le32(out, height), le16(out, 1), le16(out, form.bits);
    if (form.info_bytes >= 40) {
      le32(out, form.compression);
      le32(out, stride * height);
      le32(out, 2835), le32(out, 2835);
      le32(out, std::uint32_t(palette.size()));
      le32(out, 0);
      if (form.info_bytes >= 52) {
        for (std::size_t c = 0; c < (form.info_bytes >= 56 ? 4u : 3u); ++c)
          le32(out, form.masks[c]);
      }
    }
  }
  out.resize(14 + form.info_bytes, 0);
  for (std::size_t c = 0; c < mask_count; ++c) le32(out, form.masks[c]);
  for (const rgba& p : palette) {
    out.insert(out.end(), {p[2], p[1], p[0]});
    if (entry == 4) out.push_back(0);
  }
  out.resize(offset, 0x5A);  // what lies in the gap is not read
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint32_t y = height - 1 - row;
    const std::size_t start = out.size();
    std::uint32_t packed = 0, filled = 0;
    for (std::uint32_t x = 0; x < width; ++x) {
      const rgba p = colour(x, y, kind);
      if (form.bits < 8) {
        packed = packed << form.bits | index_of(palette, p), filled += form.bits;
        if (filled == 8) out.push_back(std::uint8_t(packed)), packed = 0, filled = 0;
      } else if (form.bits == 8) {
        out.push_back(index_of(palette, p));
      } else if (form.bits == 24) {
        out.insert(out.end(), {p[2], p[1], p[0]});
      } else if (form.compression == 0 && form.bits == 32) {
        out.insert(out.end(), {p[2], p[1], p[0], std::uint8_t(form.empty_alpha ? 0 : p[3])});
      } else {
        std::uint32_t v = 0;
        for (int c = 0; c < 4; ++c) {
          const std::uint32_t mask = form.masks[c];
          const std::uint8_t value = c == 3 && form.empty_alpha ? 0 : p[c];
          if (mask != 0) v |= stored_under(value, mask_bits(mask)) << __builtin_ctz(mask);
        }
        form.bits == 16 ? le16(out, v) : le32(out, v);
      }
    }
    if (filled > 0) out.push_back(std::uint8_t(packed << (8 - filled)));
    out.resize(start + stride, 0);
  }
  return out;
}

// The pixels a reader finds in such a file: the colours through the masks.
image any_bmp_expected(const any_bmp& form, tones kind) {
  const bool masked = form.bits == 16 || (form.bits == 32 && form.compression != 0);
  // BI_RGB's fourth byte is alpha behind a 40-byte header only, and not when it
  // is 0 everywhere; an alpha mask gives alpha, 0 or not.
  const bool alpha =
      masked ? form.masks[3] != 0 : form.bits == 32 && !form.empty_alpha && form.info_bytes == 40;
  image picture = expected(alpha ? 4 : 3, kind);
  if (alpha && form.empty_alpha) {
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x) picture.row(y)[x * 4 + 3] = 0;
  }
  if (!masked) return picture;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = picture.row(y) + x * picture.shape.channels;
      for (int c = 0; c < picture.shape.channels; ++c) {
        const int bits = mask_bits(form.masks[c]);
        p[c] = bits == 0 ? 0 : read_back(p[c], bits);
      }
    }
  }
  return picture;
}

// A TIFF of one uncompressed strip, little-endian, with the tags its kind needs.
struct tiff_form {
  std::uint16_t photometric;  // 2 RGB, 3 palette, 5 CMYK
  std::uint16_t samples;
  std::uint16_t extra = 0;  // 0 none, 1 associated alpha, 2 unassociated alpha
  std::uint16_t orientation = 1;
  std::uint16_t bits = 8;
};

bytes tiff_file(const tiff_form& form, std::uint32_t w, std::uint32_t h,
                const std::vector<std::uint16_t>& samples,
                const std::vector<std::uint16_t>& colour_map = {}) {
  bytes out = {'I', 'I', 42, 0};
  const std::uint32_t sample_bytes = form.bits / 8;
  const std::uint32_t data_bytes = w * h * form.samples * sample_bytes;
  le32(out, 8 + data_bytes);
  for (const std::uint16_t v : samples)
    form.bits == 8 ? out.push_back(std::uint8_t(v)) : le16(out, v);
  // The bits-per-sample values do not fit in an entry: they follow the directory.
  struct entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
  };
  std::vector<entry> entries = {
      {256, 4, 1, w},
      {257, 4, 1, h},
      {258, 3, form.samples, form.samples <= 2 ? std::uint32_t{form.bits} : 0},
      {259, 3, 1, 1},
      {262, 3, 1, form.photometric},
      {273, 4, 1, 8},
      {274, 3, 1, form.orientation},
      {277, 3, 1, form.samples},
      {278, 4, 1, h},
      {279, 4, 1, data_bytes},
      {284, 3, 1, 1},
  };
  if (!colour_map.empty()) entries.push_back({320, 3, std::uint32_t(colour_map.size()), 0});
  if (form.photometric == 5) entries.push_back({332, 3, 1, 1});
  if (form.extra != 0) entries.push_back({338, 3, 1, form.extra});
  const std::uint32_t directory = 8 + data_bytes;
  const std::uint32_t after = directory + 2 + 12 * std::uint32_t(entries.size()) + 4;
  le16(out, std::uint32_t(entries.size()));
  for (entry e : entries) {
    if (e.tag == 258 && e.count > 2) e.value = after;
    if (e.tag == 320) e.value = after + (form.samples > 2 ? 2u * form.samples : 0u);
    le16(out, e.tag), le16(out, e.type), le32(out, e.count);
    e.type == 3 ? (le16(out, e.value), le16(out, 0)) : le32(out, e.value);
  }
  le32(out, 0);
  if (form.samples > 2) {
    for (std::uint16_t i = 0; i < form.samples; ++i) le16(out, form.bits);
  }
  for (const std::uint16_t v : colour_map) le16(out, v);
  return out;
}

// A picture premultiplied by its alpha, 8 bits, and what its colours stand for.
foreign_picture tiff_associated_alpha() {
  // Chosen to show the difference: 14, 10, 10 at alpha 82 stands for 43, 31, 31.
  const std::vector<std::uint16_t> samples = {14,  10,  10, 82,  0,  0,   0,  0,
                                              200, 100, 50, 255, 60, 120, 30, 128};
  image picture = image::blank(layout{2, 2, 4, sample_type::u8});
  for (std::size_t i = 0; i < samples.size(); i += 4) {
    const std::uint32_t a = samples[i + 3];
    for (int c = 0; c < 3; ++c)
      picture.data[i + c] =
          std::uint8_t(a == 0 ? 0 : std::min<std::uint32_t>(255, samples[i + c] * 255 / a));
    picture.data[i + 3] = std::uint8_t(a);
  }
  return {"tiff-associated-alpha", "tif", tiff_file({2, 4, 1}, 2, 2, samples), picture};
}

// CMYK with an unassociated alpha: the colour (1 − C)(1 − K), and the alpha kept.
foreign_picture tiff_cmyk_alpha() {
  const std::vector<std::uint16_t> samples = {0, 0,   0,   0, 255, 255, 0,  0,  0,   128,
                                              0, 255, 255, 0, 64,  10,  20, 30, 100, 0};
  image picture = image::blank(layout{2, 2, 4, sample_type::u8});
  for (std::size_t p = 0; p < 4; ++p) {
    const std::uint16_t* s = &samples[p * 5];
    for (int c = 0; c < 3; ++c)
      picture.data[p * 4 + c] = std::uint8_t(((255u - s[c]) * (255u - s[3]) + 127) / 255);
    picture.data[p * 4 + 3] = std::uint8_t(s[4]);
  }
  return {"tiff-cmyk-alpha", "tif", tiff_file({5, 5, 2}, 2, 2, samples), picture};
}

// The same 3 × 2 picture stored in each of TIFF's eight orientations, as RGB or
// through a palette (which libtiff's RGBA reader reads): the expected picture is
// always the upright one.
foreign_picture tiff_oriented(std::uint16_t orientation, bool palette = false) {
  constexpr std::uint32_t w = 3, h = 2;
  auto upright = [](std::uint32_t x, std::uint32_t y) {
    return std::array<std::uint16_t, 3>{std::uint16_t(40 + 80 * x), std::uint16_t(60 + 120 * y),
                                        std::uint16_t(10 + 30 * x + 100 * y)};
  };
  const bool across = orientation >= 5;
  const std::uint32_t sw = across ? h : w, sh = across ? w : h;
  std::vector<std::uint16_t> samples;
  for (std::uint32_t row = 0; row < sh; ++row) {
    for (std::uint32_t column = 0; column < sw; ++column) {
      // Where the stored (column, row) stands in the upright picture.
      std::uint32_t x = column, y = row;
      switch (orientation) {
        case 2:
          x = w - 1 - column;
          break;
        case 3:
          x = w - 1 - column, y = h - 1 - row;
          break;
        case 4:
          y = h - 1 - row;
          break;
        case 5:
          x = row, y = column;
          break;
        case 6:
          x = w - 1 - row, y = column;
          break;
        case 7:
          x = w - 1 - row, y = h - 1 - column;
          break;
        case 8:
          x = row, y = h - 1 - column;
          break;
        default:
          break;
      }
      for (const std::uint16_t v : upright(x, y)) samples.push_back(v);
    }
  }
  image picture = image::blank(layout{w, h, 3, sample_type::u8});
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto c = upright(x, y);
      std::copy(c.begin(), c.end(), picture.row(y) + x * 3);
    }
  }
  const std::string name = "tiff-orientation-" + std::to_string(orientation);
  if (!palette) return {name, "tif", tiff_file({2, 3, 0, orientation}, sw, sh, samples), picture};
  // The colours in the order they are stored, as 16-bit map entries.
  std::vector<std::uint16_t> indices, colour_map(3 * 256, 0);
  for (std::size_t i = 0; i < samples.size(); i += 3) {
    const std::uint16_t index = std::uint16_t(i / 3);
    for (int c = 0; c < 3; ++c) colour_map[c * 256 + index] = std::uint16_t(samples[i + c] * 257);
    indices.push_back(index);
  }
  // libtiff's RGBA reader gives RGBA, opaque here.
  image rgba = image::blank(layout{w, h, 4, sample_type::u8});
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
    std::copy_n(picture.data.data() + i * 3, 3, rgba.data.data() + i * 4);
    rgba.data[i * 4 + 3] = 255;
  }
  return {name + "-palette", "tif", tiff_file({3, 1, 0, orientation}, sw, sh, indices, colour_map),
          rgba};
}

// A colour-mapped TGA whose map starts at index 5: the indices stored are 5 and on.
foreign_picture tga_map_from_index(std::uint16_t first) {
  const auto palette = palette_of(tones::soft);
  bytes out = {0, 1, 1};
  le16(out, first);
  le16(out, std::uint32_t(palette.size()));
  out.push_back(24);
  le16(out, 0), le16(out, 0), le16(out, width), le16(out, height);
  out.push_back(8), out.push_back(0x20);
  for (const rgba& p : palette) out.insert(out.end(), {p[2], p[1], p[0]});
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x)
      out.push_back(std::uint8_t(first + index_of(palette, colour(x, y, tones::soft))));
  }
  return {"tga-map-from-index-" + std::to_string(first), "tga", out, expected(3, tones::soft)};
}

// A true-colour TGA that carries a colour map all the same, which readers skip.
foreign_picture tga_true_colour_with_map() {
  const auto palette = palette_of(tones::soft);
  bytes out = {0, 1, 2};
  le16(out, 0);
  le16(out, std::uint32_t(palette.size()));
  out.push_back(24);
  le16(out, 0), le16(out, 0), le16(out, width), le16(out, height);
  out.push_back(24), out.push_back(0x20);
  for (const rgba& p : palette) out.insert(out.end(), {p[1], p[0], p[2]});
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const rgba p = colour(x, y, tones::soft);
      out.insert(out.end(), {p[2], p[1], p[0]});
    }
  }
  return {"tga-true-colour-with-map", "tga", out, expected(3, tones::soft)};
}

// A GIF as many writers make one: several frames, the first interlaced, its code
// table left full without a clear code for thousands of 12-bit codes, then cleared.
foreign_picture gif_interlaced_frames(bool first_terminator = true) {
  constexpr std::uint32_t w = 150, h = 120;  // 18,000 pixels: full after about 4,500
  std::vector<std::uint8_t> indices(w * h);
  std::uint32_t state = 777;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      state = state * 1103515245u + 12345u;
      // Noise over a band of 64 colours, so that codes stay short strings.
      indices[y * w + x] = std::uint8_t((x / 3 + y) % 4 * 64 + (state >> 16) % 64);
    }
  }
  // Interlaced: rows stored 0, 8, 16 …, then 4, 12 …, then 2, 6 …, then 1, 3 …
  std::vector<std::uint8_t> stored;
  static constexpr std::uint32_t starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (std::uint32_t y = starts[pass]; y < h; y += steps[pass])
      stored.insert(stored.end(), indices.begin() + y * w, indices.begin() + (y + 1) * w);
  }
  bytes out = {'G', 'I', 'F', '8', '9', 'a'};
  le16(out, w), le16(out, h);
  out.insert(out.end(), {0xF7, 0, 0});
  for (int i = 0; i < 256; ++i)
    out.insert(out.end(), {std::uint8_t(i), std::uint8_t(i * 3), std::uint8_t(255 - i)});
  // A looping animation, as browsers' writers put first.
  out.insert(out.end(), {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3,
                         1, 0, 0, 0});
  out.insert(out.end(), {0x21, 0xF9, 4, 0x04, 10, 0, 0, 0});  // no transparency
  out.push_back(0x2C);
  le16(out, 0), le16(out, 0), le16(out, w), le16(out, h);
  out.push_back(0x40);  // interlaced, no local table
  bytes codes = lzw_without_clear_when_full(stored, 3000);
  if (!first_terminator) codes.pop_back();
  out.insert(out.end(), codes.begin(), codes.end());
  // A second frame, smaller and elsewhere, that the import does not show.
  out.insert(out.end(), {0x21, 0xF9, 4, 0x04, 10, 0, 0, 0});
  out.push_back(0x2C);
  le16(out, 10), le16(out, 10), le16(out, 4), le16(out, 4);
  out.push_back(0);
  const bytes second = lzw_without_clear_when_full(std::vector<std::uint8_t>(16, 7), 0);
  out.insert(out.end(), second.begin(), second.end());
  out.push_back(0x3B);
  image picture = image::blank(layout{w, h, 4, sample_type::u8});
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const std::uint8_t v = indices[i];
    std::uint8_t* p = picture.data.data() + i * 4;
    p[0] = v, p[1] = std::uint8_t(v * 3), p[2] = std::uint8_t(255 - v), p[3] = 255;
  }
  return {first_terminator ? "gif-interlaced-frames-deferred-clear"
                           : "gif-interlaced-frames-first-without-terminator",
          "gif", out, picture};
}

// A GIF with no colour table at all: readers show each index as that level of grey.
foreign_picture gif_without_colour_table() {
  constexpr std::uint32_t w = 4, h = 2;
  const std::vector<std::uint8_t> indices = {0, 60, 128, 255, 255, 200, 17, 1};
  bytes out = {'G', 'I', 'F', '8', '9', 'a'};
  le16(out, w), le16(out, h);
  out.insert(out.end(), {0x07, 0, 0});  // no global table
  out.push_back(0x2C);
  le16(out, 0), le16(out, 0), le16(out, w), le16(out, h);
  out.push_back(0x07);  // no local table either
  lzw_writer writer(8);
  writer.clear();
  for (const std::uint8_t i : indices) writer.put(i, false), writer.clear();
  const bytes codes = writer.finish();
  out.insert(out.end(), codes.begin(), codes.end());
  out.push_back(0x3B);
  image picture = image::blank(layout{w, h, 4, sample_type::u8});
  for (std::size_t i = 0; i < indices.size(); ++i) {
    std::uint8_t* p = picture.data.data() + i * 4;
    p[0] = p[1] = p[2] = indices[i], p[3] = 255;
  }
  return {"gif-without-colour-table", "gif", out, picture};
}

}  // namespace

std::vector<foreign_picture> foreign_pictures() {
  std::vector<foreign_picture> out;
  // BMP stored top-down at every depth, and with the 56-byte header whose colour
  // masks it holds.
  using enum tones;
  const struct {
    const char* name;
    bmp_form form;
    std::uint8_t channels;
    tones kind;
  } bmps[] = {
      {"bmp-top-down-1", {1, 40, true}, 3, two},
      {"bmp-top-down-4", {4, 40, true}, 3, soft},
      {"bmp-top-down-8", {8, 40, true}, 3, soft},
      {"bmp-top-down-16", {16, 40, true}, 3, extremes},
      {"bmp-top-down-24", {24, 40, true}, 3, soft},
      {"bmp-top-down-32", {32, 40, true}, 4, soft},
      {"bmp-v5-top-down-24", {24, 124, true}, 3, soft},
      {"bmp-v3-bitfields-16", {16, 56, false, {0xF800, 0x07E0, 0x001F, 0}}, 3, extremes},
      {"bmp-v3-bitfields-16-top-down", {16, 56, true, {0x7C00, 0x03E0, 0x001F, 0}}, 3, extremes},
      {"bmp-v3-bitfields-32", {32, 56, false, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}}, 4, soft},
      {"bmp-v3-bitfields-32-top-down",
       {32, 56, true, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
       4,
       soft},
  };
  for (const auto& b : bmps)
    out.push_back({b.name, "bmp", bmp(b.form, b.kind), expected(b.channels, b.kind)});

  // TGA stored right to left, at every depth, plain and run-length, from the bottom
  // (origin bottom right) and from the top (origin top right).
  const struct {
    const char* depth;
    std::uint32_t bits;
    bool mapped;
    std::uint8_t channels;
    tones kind;
  } depths[] = {
      {"8-grey", 8, false, 1, soft},  {"8-mapped", 8, true, 3, soft},
      {"15", 15, false, 3, extremes}, {"16", 16, false, 3, extremes},
      {"24", 24, false, 3, soft},     {"32", 32, false, 4, soft},
  };
  for (const auto& d : depths) {
    for (const bool top : {false, true}) {
      for (const bool run_length : {false, true}) {
        const std::string name = std::string("tga-") + (top ? "top-right-" : "bottom-right-") +
                                 d.depth + (run_length ? "-rle" : "");
        out.push_back({name, "tga", tga({d.bits, d.mapped, run_length, true, top}, d.kind),
                       expected(d.channels, d.kind)});
      }
    }
  }

  // GIF whose LZW code table fills up and is not cleared: readers keep it full.
  out.push_back(gif_filling_the_code_table("gif-full-code-table", 0));
  out.push_back(gif_filling_the_code_table("gif-full-code-table-cleared-later", 700));
  // The same without the terminator of its data, as other readers show it.
  out.push_back(without_block_terminator(gif_filling_the_code_table("", 0),
                                         "gif-full-code-table-no-terminator", true));
  out.push_back(without_block_terminator(gif_filling_the_code_table("", 0),
                                         "gif-full-code-table-no-terminator-no-trailer", false));
  out.push_back(gif_interlaced_frames());
  out.push_back(gif_interlaced_frames(false));
  out.push_back(gif_without_colour_table());

  // BMP in the other forms that readers take: OS/2 headers, the V2 header, masks of
  // any width, alpha that BI_RGB carries or leaves empty, palettes that do not end
  // where the pixels start.
  const struct {
    const char* name;
    any_bmp form;
    tones kind;
  } more_bmps[] = {
      {"bmp-os2-12-1", {12, 1}, two},
      {"bmp-os2-12-4", {12, 4}, soft},
      {"bmp-os2-12-8", {12, 8}, soft},
      {"bmp-os2-12-24", {12, 24}, soft},
      {"bmp-os2-16-8", {16, 8}, soft},
      {"bmp-os2-64-4", {64, 4}, soft},
      {"bmp-os2-64-24", {64, 24}, soft},
      {"bmp-v2-52-bitfields-32", {52, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0}}, soft},
      {"bmp-32-empty-alpha", {40, 32, 0, {}, false, 0, true}, soft},
      {"bmp-v5-32-empty-alpha", {124, 32, 0, {0, 0, 0, 0}, false, 0, true}, soft},
      {"bmp-v5-rgb-with-alpha-mask", {124, 32, 0, {0, 0, 0, 0xFF000000}}, soft},
      {"bmp-16-4444", {56, 16, 3, {0x0F00, 0x00F0, 0x000F, 0xF000}}, soft},
      {"bmp-16-231", {40, 16, 3, {0x30, 0x0E, 0x01, 0}}, soft},
      {"bmp-16-5551", {108, 16, 3, {0x7C00, 0x03E0, 0x001F, 0x8000}}, soft},
      {"bmp-16-565", {40, 16, 3, {0xF800, 0x07E0, 0x001F, 0}}, soft},
      {"bmp-32-1010102", {124, 32, 3, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}}, soft},
      {"bmp-32-alphabitfields", {40, 32, 6, {0xFF00, 0xFF0000, 0xFF000000, 0xFF}}, soft},
      {"bmp-v5-bitfields-32-empty-alpha",
       {124, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, false, 0, true},
       soft},
      {"bmp-pal8-gap-before-pixels", {40, 8, 0, {}, false, 100}, soft},
      // The offset leaves the palette out: it points at the palette's start.
      {"bmp-pal8-offset-inside-palette", {40, 8, 0, {}, false, 0, false, 12 * 4}, soft},
      {"bmp-rgb24-with-palette", {40, 24, 0, {}, true}, soft},
  };
  for (const auto& b : more_bmps) {
    out.push_back({b.name, "bmp", any_bmp_file(b.form, b.kind), any_bmp_expected(b.form, b.kind)});
  }

  out.push_back(tiff_associated_alpha());
  out.push_back(tiff_cmyk_alpha());
  for (std::uint16_t orientation = 1; orientation <= 8; ++orientation) {
    out.push_back(tiff_oriented(orientation));
    out.push_back(tiff_oriented(orientation, true));
  }
  out.push_back(tga_map_from_index(5));
  out.push_back(tga_map_from_index(200));
  out.push_back(tga_true_colour_with_map());
  return out;
}

}  // namespace velmora::tests
