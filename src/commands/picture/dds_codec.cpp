// DDS, a small decoder written here: the block-compressed DXT1, DXT3 and DXT5
// forms and uncompressed 24- or 32-bit pixels, first surface only, as RGBA. The
// other uncompressed kinds (8 and 16 bits a pixel, grey, palettes, alpha alone)
// are refused as not read, saying which. There is no encoder: saving to ".dds"
// fails.
#include <array>
#include <cstring>
#include <string>

#include "commands/picture/codecs.hpp"

namespace velmora::commands::picture {
namespace {

// Each byte is widened to 32 bits before its shift, so a top byte of 128 or more never lands in
// the sign bit of an int, and the result is the same on hosts of either byte order.
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

// Widens 5 and 6 bits to 8 by repeating the top bits below, so 0 stays 0 and full scale becomes
// 255. A red of 16 gives 128 | 4 = 132.
std::array<std::uint8_t, 4> from_565(std::uint32_t v) {
  const std::uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
  return {std::uint8_t(r << 3 | r >> 2), std::uint8_t(g << 2 | g >> 4),
          std::uint8_t(b << 3 | b >> 2), 255};
}

// The 16 colours of a BC1 block; `three` allows the three-colour form with transparency.
void colour_block(const std::uint8_t* block, bool three, std::uint8_t out[16][4]) {
  const std::uint32_t c0 = block[0] | block[1] << 8, c1 = block[2] | block[3] << 8;
  std::array<std::array<std::uint8_t, 4>, 4> palette{from_565(c0), from_565(c1), {}, {}};
  for (int c = 0; c < 3; ++c) {
    // With ends of 255 and 0, the four-colour form adds 170 and 85; the three-colour form adds 127
    // and a black that turns transparent below.
    if (c0 > c1 || !three) {
      palette[2][c] = std::uint8_t((2 * palette[0][c] + palette[1][c]) / 3);
      palette[3][c] = std::uint8_t((palette[0][c] + 2 * palette[1][c]) / 3);
    } else {
      palette[2][c] = std::uint8_t((palette[0][c] + palette[1][c]) / 2);
      palette[3][c] = 0;
    }
  }
  palette[2][3] = 255;
  palette[3][3] = (c0 > c1 || !three) ? 255 : 0;
  // Two bits a texel, lowest bits first, row by row from the top left: texel 5 takes bits 10 and
  // 11.
  const std::uint32_t indices = le32(block + 4);
  for (int i = 0; i < 16; ++i) std::memcpy(out[i], palette[(indices >> (2 * i)) & 3].data(), 4);
}

// Writes the fourth byte of each texel and leaves the colours alone, so it must run after
// colour_block, which sets all four.
void alpha_block_dxt5(const std::uint8_t* block, std::uint8_t out[16][4]) {
  const int a0 = block[0], a1 = block[1];
  int alphas[8] = {a0, a1};
  if (a0 > a1) {
    // Six steps between the ends: 255 and 0 give 218 for i = 1, down to 36 for i = 6.
    for (int i = 1; i < 7; ++i) alphas[i + 1] = ((7 - i) * a0 + i * a1) / 7;
  } else {
    // Four steps, which leaves room for exact 0 and 255: ends of 0 and 255 give 51, 102, 153 and
    // 204.
    for (int i = 1; i < 5; ++i) alphas[i + 1] = ((5 - i) * a0 + i * a1) / 5;
    alphas[6] = 0;
    alphas[7] = 255;
  }
  // The 16 three-bit indices fill 48 bits and cross byte borders, so all six bytes are joined
  // before any index is cut out.
  std::uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= std::uint64_t(block[2 + i]) << (8 * i);
  for (int i = 0; i < 16; ++i) out[i][3] = std::uint8_t(alphas[(bits >> (3 * i)) & 7]);
}

int mask_shift(std::uint32_t mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) mask >>= 1, ++shift;
  return shift;
}

// Scales the masked field to 0 … 255 whatever its width: with a ten-bit mask, 512 becomes 512 *
// 255 / 1023 = 127. An empty mask gives 255, which makes a picture without alpha opaque.
std::uint8_t by_mask(std::uint32_t pixel, std::uint32_t mask) {
  if (mask == 0) return 255;
  const int shift = mask_shift(mask);
  const std::uint32_t top = mask >> shift;
  return std::uint8_t(((pixel & mask) >> shift) * 255 / top);
}

// What a DDS file of uncompressed pixels that is not read holds, in words.
std::string unread_kind(std::uint32_t flags, std::uint32_t bit_count) {
  if ((flags & 0x28) != 0) return "DDS pictures with a palette are not supported";
  if ((flags & 0x20000) != 0) return "grey (luminance) DDS pictures are not supported";
  if ((flags & 0x2) != 0) return "DDS pictures of alpha alone are not supported";
  if ((flags & 0x40) != 0)
    return "DDS pictures of " + std::to_string(bit_count) + " bits a pixel are not supported";
  return "this kind of DDS picture is not supported";
}

}  // namespace

result<void> decode_dds(std::span<const std::uint8_t> bytes, row_sink& sink) {
  // The size is tested first; the header reads below rely on these 128 bytes being there.
  if (bytes.size() < 128 || std::memcmp(bytes.data(), "DDS ", 4) != 0 || le32(&bytes[4]) != 124) {
    return refuse(refusal::not_this_format, "the data is not a DDS picture (wrong magic)");
  }
  const std::uint32_t height = le32(&bytes[12]), width = le32(&bytes[16]);
  const std::uint32_t flags = le32(&bytes[80]), bit_count = le32(&bytes[88]);
  const char* four = reinterpret_cast<const char*>(&bytes[84]);
  const layout shape{width, height, 4, sample_type::u8};
  enum { dxt1, dxt3, dxt5, plain } kind;
  // The four-letter code is looked at first, so a file that sets both flags is read as compressed.
  if ((flags & 0x4) != 0) {
    if (std::memcmp(four, "DXT1", 4) == 0)
      kind = dxt1;
    else if (std::memcmp(four, "DXT3", 4) == 0)
      kind = dxt3;
    else if (std::memcmp(four, "DXT5", 4) == 0)
      kind = dxt5;
    else
      return refuse(refusal::unsupported,
                    "DDS pictures of kind " + std::string(four, 4) + " are not supported");
  } else if ((flags & 0x40) != 0 && (bit_count == 24 || bit_count == 32)) {
    kind = plain;
  } else {
    return refuse(refusal::unsupported, unread_kind(flags, bit_count));
  }
  // The data must be all there before any room is made for the picture.
  auto allowed = check_decode_limit(shape, 4 * std::uint64_t{shape.row_bytes()});
  if (!allowed) return allowed;
  const std::uint8_t* data = bytes.data() + 128;
  const std::size_t available = bytes.size() - 128;
  const std::size_t block_bytes = kind == dxt1 ? 8 : 16;
  // Rounded up, since a partly used block is stored whole: a width of 5 takes two blocks.
  const std::size_t across = (std::size_t{width} + 3) / 4, down = (std::size_t{height} + 3) / 4;
  const std::size_t px = bit_count / 8, pitch = std::size_t{width} * px;
  // Divides the bytes at hand instead of multiplying the sizes, which could overflow. A 10 by 10
  // DXT1 picture has 3 by 3 blocks: 72 bytes give 72 / 3 / 3 = 8 and pass, 71 give 7 and are
  // refused. Uncompressed rows are taken as packed, without padding.
  if (kind == plain ? available / height < pitch : available / down / across < block_bytes)
    return refuse(refusal::damaged, "the DDS data ends too early");
  auto started = sink.start(shape);
  if (!started) return started;
  // Room for four lines, one row of blocks; the uncompressed path uses just the first line.
  std::vector<std::uint8_t> rows(std::size_t{width} * 4 * 4);
  if (kind == plain) {
    const std::uint32_t masks[4] = {le32(&bytes[92]), le32(&bytes[96]), le32(&bytes[100]),
                                    (flags & 0x1) ? le32(&bytes[104]) : 0};
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint8_t* p = data + y * pitch + x * px;
        const std::uint32_t v = px == 4 ? le32(p) : (std::uint32_t(p[0]) | p[1] << 8 | p[2] << 16);
        for (int c = 0; c < 4; ++c) rows[x * 4 + c] = by_mask(v, masks[c]);
      }
      sink.take_row(rows.data());
    }
    return {};
  }
  for (std::size_t by = 0; by < down; ++by) {
    for (std::size_t bx = 0; bx < across; ++bx) {
      const std::uint8_t* block = data + (by * across + bx) * block_bytes;
      std::uint8_t texels[16][4];
      if (kind == dxt1) {
        colour_block(block, true, texels);
      } else {
        // DXT3 and DXT5 blocks hold 8 bytes of alpha, then 8 of colour. The colours go first
        // because they also write an alpha, which the step after replaces.
        colour_block(block + 8, false, texels);
        if (kind == dxt3) {
          // Four bits a texel, low half of the byte first; times 17 maps 15 to 255 and 8 to 136.
          for (int i = 0; i < 16; ++i)
            texels[i][3] = std::uint8_t(((block[i / 2] >> (4 * (i % 2))) & 15) * 17);
        } else {
          alpha_block_dxt5(block, texels);
        }
      }
      for (int i = 0; i < 16; ++i) {
        const std::size_t x = bx * 4 + i % 4;
        // Texels beyond the right edge are dropped; copied, they would land in the next line of
        // the buffer.
        if (x < width) std::memcpy(&rows[(std::size_t(i / 4) * width + x) * 4], texels[i], 4);
      }
    }
    for (std::size_t r = 0; r < 4 && by * 4 + r < height; ++r) sink.take_row(&rows[r * width * 4]);
  }
  return {};
}

}  // namespace velmora::commands::picture
