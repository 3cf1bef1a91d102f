// TGA: decoded by stb_image (TGA only), saved by stb_image_write with RLE.
#define STBI_ONLY_TGA
#include <algorithm>
#include <vector>

#include "commands/picture/stb_decoder.hpp"
#include "commands/picture/stb_encoder.hpp"

namespace velmora::commands::picture {

namespace {

// stb_image reads past the end of the pixels as zeros: the pixels must be there,
// or for run-length data at least one packet for every 128 pixels, so that the time
// a file takes stays bounded by its size.
bool tga_pixels_present(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 18) return true;  // stb_image refuses it
  auto u16 = [&](std::size_t at) {
    return std::uint64_t(bytes[at]) | std::uint64_t(bytes[at + 1]) << 8;
  };
  const bool indexed = bytes[1] != 0, run_length = bytes[2] >= 8;
  const std::uint64_t palette = indexed ? u16(5) * ((bytes[7] + 7) / 8) : 0;
  const std::uint64_t start = 18 + bytes[0] + palette;
  const std::uint64_t pixel = (bytes[16] + 7) / 8, pixels = u16(12) * u16(14);
  const std::uint64_t needed = run_length ? (pixels + 127) / 128 * (1 + pixel) : pixels * pixel;
  return start <= bytes.size() && needed <= bytes.size() - start;
}

}  // namespace

result<void> decode_tga(std::span<const std::uint8_t> bytes, row_sink& sink) {
  if (bytes.size() < 18) return refuse(refusal::damaged, "the TGA header ends too early");
  // TGA has no signature: a colour-map type or image type that TGA does not define
  // says that the file is something else.
  static constexpr std::uint8_t known_types[] = {1, 2, 3, 9, 10, 11, 32, 33};
  if (bytes[1] > 1 || std::find(std::begin(known_types), std::end(known_types), bytes[2]) ==
                          std::end(known_types)) {
    return refuse(refusal::not_this_format, "the data is not a TGA picture");
  }
  if (bytes[2] >= 32)
    return refuse(refusal::unsupported, "Huffman-coded TGA pictures are not supported");
  if (!tga_pixels_present(bytes)) return refuse(refusal::damaged, "the TGA data ends too early");
  // Bit 4 of the image descriptor puts the first pixel of each row at its right end;
  // stb_image reads bit 5 (rows bottom-up or top-down) but not that one.
  const bool right_to_left = (bytes[17] & 0x10) != 0;
  // The colour map's first entry may stand for an index other than 0: the entries
  // before it are not stored. stb_image takes that field for a number of bytes to
  // skip, so the map is handed over from index 0, the missing entries black. A
  // true-colour picture may carry a colour map too, which stb_image would read as
  // pixels: it is left out.
  const std::uint32_t first_entry = std::uint32_t(bytes[3]) | std::uint32_t(bytes[4]) << 8;
  const std::uint32_t length = std::uint32_t(bytes[5]) | std::uint32_t(bytes[6]) << 8;
  const bool indexed = bytes[2] == 1 || bytes[2] == 9;
  if (bytes[1] == 1 && (indexed ? first_entry != 0 : length != 0)) {
    const std::size_t entry_bytes = (std::size_t{bytes[7]} + 7) / 8;
    const std::size_t id_bytes = bytes[0];
    const std::uint32_t whole = first_entry + length;
    if (indexed && whole > 0xFFFF) return refuse(refusal::damaged, "the TGA colour map is damaged");
    std::vector<std::uint8_t> head(bytes.begin(), bytes.begin() + std::ptrdiff_t(18 + id_bytes));
    std::size_t replaced = head.size();
    head[3] = head[4] = 0;
    if (indexed) {
      head[5] = std::uint8_t(whole), head[6] = std::uint8_t(whole >> 8);
      head.resize(head.size() + first_entry * entry_bytes, 0);
    } else {
      head[1] = head[5] = head[6] = head[7] = 0;
      replaced += length * entry_bytes;
      if (replaced > bytes.size()) return refuse(refusal::damaged, "the TGA data ends too early");
    }
    return stb::decode_8bit(stb::input{bytes, head, replaced}, sink,
                            "the TGA data cannot be decoded", 0, 0, right_to_left);
  }
  return stb::decode_8bit(stb::input{bytes}, sink, "the TGA data cannot be decoded", 0, 0,
                          right_to_left);
}

result<void> encode_tga(const image& picture, byte_output& out) {
  if (picture.shape.type != sample_type::u8)
    return refuse_save(save_refusal::samples, "the TGA encoder takes 8-bit samples only");
  if (picture.shape.width > 65535 || picture.shape.height > 65535)
    return refuse_save(save_refusal::too_large, "TGA pictures are at most 65535 pixels a side");
  return stb::encoded(
      [&](stbi_write_func* write, void* context) {
        return stbi_write_tga_to_func(write, context, int(picture.shape.width),
                                      int(picture.shape.height), picture.shape.channels,
                                      picture.data.data());
      },
      "the TGA encoder failed", out);
}

}  // namespace velmora::commands::picture
