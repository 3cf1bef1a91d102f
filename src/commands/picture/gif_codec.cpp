// GIF: the first frame, decoded here and drawn at its place on the logical screen
// (transparent elsewhere), as RGBA. Saving, through giflib, writes one frame with
// an exact palette when the picture has at most 256 colours, else a median-cut
// palette.
#include <gif_lib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/picture/codecs.hpp"

namespace velmora::commands::picture {
namespace {

// The LZW codes of a frame, least significant bit first, across its sub-blocks.
// The data ends at the block terminator, or at the end of the file when a writer
// left the terminator out; nothing after the last pixel is read.
class code_reader {
 public:
  code_reader(std::span<const std::uint8_t> bytes, std::size_t at) : m_bytes(bytes), m_at(at) {}

  // The next code of `width` bits, or none when the data has ended.
  std::optional<std::uint32_t> next(int width) {
    while (m_count < width) {
      if (m_block_left == 0) {
        if (m_ended || m_at >= m_bytes.size() || m_bytes[m_at] == 0) {
          m_ended = true;
          return std::nullopt;
        }
        m_block_left = m_bytes[m_at++];
      }
      if (m_at >= m_bytes.size()) {
        m_ended = true;
        return std::nullopt;
      }
      m_bits |= std::uint32_t(m_bytes[m_at++]) << m_count;
      m_count += 8;
      --m_block_left;
    }
    const std::uint32_t code = m_bits & ((1u << width) - 1);
    m_bits >>= width;
    m_count -= width;
    return code;
  }

 private:
  std::span<const std::uint8_t> m_bytes;
  std::size_t m_at;
  std::size_t m_block_left = 0;
  std::uint32_t m_bits = 0;
  int m_count = 0;
  bool m_ended = false;
};

// Decodes a frame's LZW data into `indices`, one a pixel, in the order they are
// stored. The table grows to 4,096 codes and stays full until a clear code comes,
// however long that takes (a "deferred" clear, which many writers use); the code
// width grows when the next free code reaches the width's limit. Data that ends
// before the last pixel, or a code the table does not hold yet, is damage. The
// indices grow as they are decoded, so that a few bytes declaring a large frame
// cost no more than what they hold.
result<void> decode_lzw(code_reader& codes, int min_size, std::size_t pixels,
                        std::vector<std::uint8_t>& indices) {
  constexpr std::uint32_t table_size = 4096;
  const std::uint32_t clear = 1u << min_size, end = clear + 1;
  std::vector<std::uint16_t> prefix(table_size);
  std::vector<std::uint8_t> suffix(table_size), first(table_size);
  std::vector<std::uint16_t> length(table_size);
  for (std::uint32_t i = 0; i < clear; ++i) suffix[i] = first[i] = std::uint8_t(i), length[i] = 1;
  std::uint32_t next = clear + 2;
  int width = min_size + 1;
  // The code read before this one, or none just after a clear code.
  constexpr std::uint32_t none = UINT32_MAX;
  std::uint32_t previous = none;
  std::size_t at = 0;
  // Writes the string of `code` at the current place, cut at the frame's end.
  indices.clear();
  auto put = [&](std::uint32_t code) {
    const std::size_t n = length[code];
    const std::size_t kept = std::min(n, pixels - at);
    if (at + kept > indices.size())
      indices.resize(std::min(pixels, std::max(at + kept, 2 * indices.size() + 4096)));
    std::uint32_t c = code;
    for (std::size_t i = n; i-- > 0;) {
      if (i < kept) indices[at + i] = suffix[c];
      c = prefix[c];
    }
    at += kept;
  };
  while (at < pixels) {
    const auto code = codes.next(width);
    if (!code) return refuse(refusal::damaged, "the GIF frame's data ends before its last pixel");
    if (*code == clear) {
      next = clear + 2, width = min_size + 1, previous = none;
      continue;
    }
    if (*code == end)
      return refuse(refusal::damaged, "the GIF frame's data ends before its last pixel");
    if (previous == none) {
      if (*code >= clear) return refuse(refusal::damaged, "the GIF frame's data is damaged");
      put(*code);
      previous = *code;
      continue;
    }
    if (*code > next || (*code == next && next >= table_size))
      return refuse(refusal::damaged, "the GIF frame's data is damaged");
    if (next < table_size) {
      // The new entry is the previous string and the first index of this one (of
      // the previous one, when this code is the entry being made).
      prefix[next] = std::uint16_t(previous);
      suffix[next] = *code == next ? first[previous] : first[*code];
      first[next] = first[previous];
      length[next] = std::uint16_t(length[previous] + 1);
      ++next;
    }
    put(*code);
    if (next == (1u << width) && width < 12) ++width;
    previous = *code;
  }
  return {};
}

std::uint32_t le16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8;
}

// Skips the sub-blocks starting at `at`, terminator included; false when the file
// ends first.
bool skip_blocks(std::span<const std::uint8_t> bytes, std::size_t& at) {
  while (at < bytes.size()) {
    const std::size_t n = bytes[at++];
    if (n == 0) return true;
    if (bytes.size() - at < n) return false;
    at += n;
  }
  return false;
}

using palette = std::vector<std::array<std::uint8_t, 3>>;

// A colour table of 2^(size + 1) entries at `at`.
std::optional<palette> read_table(std::span<const std::uint8_t> bytes, std::size_t& at,
                                  unsigned size_bits) {
  const std::size_t entries = std::size_t{2} << size_bits;
  if (bytes.size() - at < 3 * entries) return std::nullopt;
  palette colours(entries);
  for (auto& c : colours) c = {bytes[at], bytes[at + 1], bytes[at + 2]}, at += 3;
  return colours;
}

// The table of a file that has none: each index shows as that level of grey, as
// Pillow shows such a file.
palette default_table() {
  palette colours(256);
  for (std::size_t i = 0; i < colours.size(); ++i)
    colours[i] = {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};
  return colours;
}

velmora::unexpected cut_short() {
  return refuse(refusal::damaged, "the GIF file ends too early");
}

}  // namespace

result<void> decode_gif(std::span<const std::uint8_t> bytes, row_sink& sink) {
  if (bytes.size() < 6 || std::memcmp(bytes.data(), "GIF8", 4) != 0 ||
      (bytes[4] != '7' && bytes[4] != '9') || bytes[5] != 'a')
    return refuse(refusal::not_this_format, "the data is not a GIF picture (no GIF signature)");
  if (bytes.size() < 13) return cut_short();
  const std::uint32_t screen_width = le16(bytes, 6), screen_height = le16(bytes, 8);
  const std::uint8_t screen_flags = bytes[10];
  std::size_t at = 13;
  std::optional<palette> global;
  if (screen_flags & 0x80) {
    global = read_table(bytes, at, screen_flags & 7);
    if (!global) return cut_short();
  }
  int transparent = -1;
  while (true) {
    if (at >= bytes.size()) return cut_short();
    const std::uint8_t introducer = bytes[at++];
    if (introducer == 0x3B) return refuse(refusal::damaged, "the GIF file holds no picture");
    if (introducer == 0x21) {
      if (at >= bytes.size()) return cut_short();
      const std::uint8_t label = bytes[at++];
      // The graphic control extension of the frame that follows: its transparent index.
      if (label == 0xF9 && at + 5 <= bytes.size() && bytes[at] >= 4)
        transparent = (bytes[at + 1] & 1) ? bytes[at + 4] : -1;
      if (!skip_blocks(bytes, at)) return cut_short();
      continue;
    }
    if (introducer != 0x2C) return refuse(refusal::damaged, "the GIF file holds an unknown block");
    if (bytes.size() - at < 9) return cut_short();
    const std::int64_t left = le16(bytes, at), top = le16(bytes, at + 2);
    const std::uint32_t frame_width = le16(bytes, at + 4), frame_height = le16(bytes, at + 6);
    const std::uint8_t flags = bytes[at + 8];
    at += 9;
    std::optional<palette> local;
    if (flags & 0x80) {
      local = read_table(bytes, at, flags & 7);
      if (!local) return cut_short();
    }
    const palette colours = local ? *local : global ? *global : default_table();
    if (frame_width == 0 || frame_height == 0)
      return refuse(refusal::damaged, "the GIF frame has no pixels");
    if (at >= bytes.size()) return cut_short();
    const int min_size = bytes[at++];
    if (min_size < 1 || min_size > 11)
      return refuse(refusal::damaged, "the GIF frame's code size is damaged");
    const std::uint32_t width = screen_width > 0 ? screen_width : frame_width;
    const std::uint32_t height = screen_height > 0 ? screen_height : frame_height;
    // The frame's indices are held whole (one byte a pixel) beside the screen's rows;
    // while they grow, the old and the new buffer are both held for a moment.
    const layout frame_shape{frame_width, frame_height, 1, sample_type::u8};
    const layout shape{width, height, 4, sample_type::u8};
    auto allowed = check_decode_limit(frame_shape, frame_shape.total_bytes());
    if (allowed) allowed = check_decode_limit(shape, 2 * frame_shape.total_bytes());
    if (!allowed) return allowed;
    std::vector<std::uint8_t> indices;
    code_reader codes(bytes, at);
    auto decoded = decode_lzw(codes, min_size, std::size_t{frame_width} * frame_height, indices);
    if (!decoded) return decoded;
    auto started = sink.start(shape);
    if (!started) return started;
    // The stored order of an interlaced frame's rows: every eighth from 0, every
    // eighth from 4, every fourth from 2, every second from 1.
    std::vector<std::uint32_t> stored_row(frame_height);
    if (flags & 0x40) {
      static constexpr std::uint32_t starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
      std::uint32_t n = 0;
      for (int pass = 0; pass < 4; ++pass) {
        for (std::uint32_t y = starts[pass]; y < frame_height; y += steps[pass])
          stored_row[y] = n++;
      }
    } else {
      for (std::uint32_t y = 0; y < frame_height; ++y) stored_row[y] = y;
    }
    std::vector<std::uint8_t> row(shape.row_bytes());
    for (std::uint32_t y = 0; y < height; ++y) {
      std::fill(row.begin(), row.end(), 0);
      const std::int64_t fy = std::int64_t{y} - top;
      if (fy >= 0 && fy < frame_height) {
        const std::uint8_t* line = &indices[std::size_t{stored_row[fy]} * frame_width];
        for (std::uint32_t fx = 0; fx < frame_width; ++fx) {
          const std::int64_t x = left + fx;
          if (x >= width) break;
          const int index = line[fx];
          if (index == transparent || std::size_t(index) >= colours.size()) continue;
          std::uint8_t* px = &row[std::size_t(x) * 4];
          px[0] = colours[index][0], px[1] = colours[index][1], px[2] = colours[index][2];
          px[3] = 255;
        }
      }
      sink.take_row(row.data());
    }
    return {};
  }
}

namespace {

int write_to_output(GifFileType* gif, const GifByteType* data, int size) {
  static_cast<byte_output*>(gif->UserData)->write(data, std::size_t(size));
  return size;
}

std::string gif_text(int code) {
  const char* text = GifErrorString(code);
  return text != nullptr ? text : "GIF error " + std::to_string(code);
}

}  // namespace

result<void> encode_gif(const image& picture, byte_output& out) {
  if (picture.shape.type != sample_type::u8) {
    return refuse_save(save_refusal::samples, "the GIF encoder takes 8-bit samples only");
  }
  if (picture.shape.width > 65535 || picture.shape.height > 65535) {
    return refuse_save(save_refusal::too_large, "GIF pictures are at most 65535 pixels a side");
  }
  image storage;
  const image& rgba = in_layout(picture, 4, sample_type::u8, storage);
  const std::uint32_t width = rgba.shape.width, height = rgba.shape.height;
  const std::size_t pixels = std::size_t{width} * height;

  // Pixels under half opacity become the transparent index.
  bool any_transparent = false;
  std::map<std::uint32_t, int> exact;
  for (std::size_t i = 0; i < pixels && exact.size() <= 256; ++i) {
    const std::uint8_t* p = &rgba.data[i * 4];
    if (p[3] < 128) {
      any_transparent = true;
      continue;
    }
    exact.emplace(std::uint32_t(p[0]) << 16 | p[1] << 8 | p[2], 0);
  }
  const int limit = any_transparent ? 255 : 256;
  std::vector<GifPixelType> indices(pixels);
  std::vector<GifColorType> palette;
  if (static_cast<int>(exact.size()) <= limit) {
    for (auto& [colour, index] : exact) {
      index = static_cast<int>(palette.size());
      palette.push_back({GifByteType(colour >> 16), GifByteType(colour >> 8), GifByteType(colour)});
    }
    for (std::size_t i = 0; i < pixels; ++i) {
      const std::uint8_t* p = &rgba.data[i * 4];
      if (p[3] >= 128)
        indices[i] = static_cast<GifPixelType>(exact[std::uint32_t(p[0]) << 16 | p[1] << 8 | p[2]]);
    }
  } else {
    std::vector<GifByteType> r(pixels), g(pixels), b(pixels);
    for (std::size_t i = 0; i < pixels; ++i)
      r[i] = rgba.data[i * 4], g[i] = rgba.data[i * 4 + 1], b[i] = rgba.data[i * 4 + 2];
    int size = limit;
    palette.resize(256);
    if (GifQuantizeBuffer(width, height, &size, r.data(), g.data(), b.data(), indices.data(),
                          palette.data()) == GIF_ERROR) {
      return refuse_save(save_refusal::failed, "the GIF palette could not be made");
    }
    palette.resize(static_cast<std::size_t>(size));
  }
  int transparent = NO_TRANSPARENT_COLOR;
  if (any_transparent) {
    transparent = static_cast<int>(palette.size());
    palette.push_back({0, 0, 0});
    for (std::size_t i = 0; i < pixels; ++i) {
      if (rgba.data[i * 4 + 3] < 128) indices[i] = static_cast<GifPixelType>(transparent);
    }
  }
  int bits = 1;
  while ((1 << bits) < static_cast<int>(palette.size())) ++bits;
  palette.resize(std::size_t{1} << bits, GifColorType{0, 0, 0});

  int error = 0;
  GifFileType* gif = EGifOpen(&out, write_to_output, &error);
  if (gif == nullptr) return refuse_save(save_refusal::failed, gif_text(error));
  ColorMapObject* map = GifMakeMapObject(1 << bits, palette.data());
  auto failed = [&]() -> result<void> {
    const std::string text = gif_text(gif->Error);
    GifFreeMapObject(map);
    EGifCloseFile(gif, &error);
    return refuse_save(save_refusal::failed, text);
  };
  EGifSetGifVersion(gif, any_transparent);
  if (EGifPutScreenDesc(gif, int(width), int(height), bits, 0, map) == GIF_ERROR) return failed();
  if (any_transparent) {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.TransparentColor = transparent;
    GifByteType block[4];
    const std::size_t length = EGifGCBToExtension(&control, block);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), block) == GIF_ERROR)
      return failed();
  }
  if (EGifPutImageDesc(gif, 0, 0, int(width), int(height), false, nullptr) == GIF_ERROR)
    return failed();
  for (std::uint32_t y = 0; y < height; ++y) {
    if (EGifPutLine(gif, &indices[std::size_t{y} * width], int(width)) == GIF_ERROR)
      return failed();
  }
  GifFreeMapObject(map);
  if (EGifCloseFile(gif, &error) == GIF_ERROR)
    return refuse_save(save_refusal::failed, gif_text(error));
  return out.finish();
}

}  // namespace velmora::commands::picture
