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
  return out;
}

}  // namespace velmora::tests
