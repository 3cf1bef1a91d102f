// farbfeld, a small codec written here: "farbfeld", width and height as 32-bit
// big-endian numbers, then 16-bit big-endian RGBA. Every picture is saved as such.
#include <cstring>

#include "commands/picture/codecs.hpp"

namespace velmora::commands::picture {

result<void> decode_farbfeld(std::span<const std::uint8_t> bytes, row_sink& sink) {
  // The size test comes first, so the comparison and both header numbers stay within the 16 bytes.
  if (bytes.size() < 16 || std::memcmp(bytes.data(), "farbfeld", 8) != 0) {
    return refuse(refusal::not_this_format, "the data is not a farbfeld picture (wrong magic)");
  }
  auto u32 = [&](std::size_t at) {
    return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 |
           std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
  };
  const layout shape{u32(8), u32(12), 4, sample_type::u16};
  auto allowed = check_decode_limit(shape);
  if (!allowed) return allowed;
  // Compares the pixel bytes with the size the header declares before the sink is started; bytes
  // beyond that size are ignored. A 2 by 3 picture needs 2 * 3 * 8 = 48 bytes after the header.
  if (bytes.size() - 16 < shape.total_bytes())
    return refuse(refusal::damaged, "the farbfeld data ends too early");
  auto started = sink.start(shape);
  if (!started) return started;
  std::vector<std::uint16_t> row(std::size_t{shape.width} * 4);
  const std::uint8_t* at = bytes.data() + 16;
  for (std::uint32_t y = 0; y < shape.height; ++y) {
    // Puts the values together in the host's own order, as the sink takes them: the bytes 0x12
    // 0x34 become 0x1234.
    for (auto& v : row) v = std::uint16_t(at[0] << 8 | at[1]), at += 2;
    sink.take_row(reinterpret_cast<const std::uint8_t*>(row.data()));
  }
  return {};
}

result<void> encode_farbfeld(const image& picture, byte_output& out) {
  image storage;
  const image& source = in_layout(picture, 4, sample_type::u16, storage);
  std::uint8_t header[16];
  std::memcpy(header, "farbfeld", 8);
  for (int i = 0; i < 4; ++i) {
    // Highest byte first: a width of 300 is written as 0, 0, 1, 44.
    header[8 + i] = std::uint8_t(source.shape.width >> (24 - 8 * i));
    header[12 + i] = std::uint8_t(source.shape.height >> (24 - 8 * i));
  }
  out.write(header, sizeof header);
  const std::size_t row_bytes = source.shape.row_bytes();
  std::vector<std::uint8_t> row(row_bytes);
  for (std::uint32_t y = 0; y < source.shape.height; ++y) {
    const std::uint8_t* in = source.row(y);
    for (std::size_t i = 0; i + 1 < row_bytes; i += 2) {
      std::uint16_t v;
      // Copied out with memcpy because the row is a plain byte pointer; the shifts then write the
      // high byte first on any host.
      std::memcpy(&v, in + i, 2);
      row[i] = std::uint8_t(v >> 8);
      row[i + 1] = std::uint8_t(v);
    }
    out.write(row.data(), row.size());
  }
  return out.finish();
}

}  // namespace velmora::commands::picture
