/*
 * Walks the segments at the start of a JPEG to the first EXIF block and reads the orientation from
 * the TIFF directory inside it. scan_exif_orientation steps from marker to marker and hands the
 * block, without its six-byte header, to tiff_orientation, which settles the byte order and goes
 * through the entries with a tiff_reader. The reader does not check its own reads, so a range must
 * be known to fit before it is read. Nothing is kept between calls: a caller told that more is
 * needed starts again with a longer head.
 */
#include "commands/picture/exif_orientation.hpp"

#include <cstring>

namespace velmora::commands::picture {
namespace {

constexpr std::uint16_t orientation_tag = 0x0112;

class tiff_reader {
 public:
  tiff_reader(std::span<const std::uint8_t> bytes, bool big_endian)
      : m_bytes(bytes), m_big_endian(big_endian) {}

  // Subtracts from the size instead of adding to the offset, so a huge offset or size cannot wrap
  // round and seem to fit.
  bool fits(std::size_t offset, std::size_t size) const {
    return offset <= m_bytes.size() && size <= m_bytes.size() - offset;
  }
  std::uint16_t u16(std::size_t at) const {
    const auto* p = m_bytes.data() + at;
    return m_big_endian ? std::uint16_t(p[0] << 8 | p[1]) : std::uint16_t(p[1] << 8 | p[0]);
  }
  std::uint32_t u32(std::size_t at) const {
    const auto* p = m_bytes.data() + at;
    return m_big_endian ? std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]
                        : std::uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
  }
  std::uint8_t u8(std::size_t at) const { return m_bytes[at]; }

 private:
  std::span<const std::uint8_t> m_bytes;
  bool m_big_endian;
};

// Size in bytes of one value of each TIFF field type (0 for unknown types).
std::size_t type_size(std::uint16_t type) {
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
      return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
    case 3:
    case 8:
      return 2;  // SHORT, SSHORT
    case 4:
    case 9:
    case 11:
      return 4;  // LONG, SLONG, FLOAT
    case 5:
    case 10:
    case 12:
      return 8;  // RATIONAL, SRATIONAL, DOUBLE
    default:
      return 0;
  }
}

}  // namespace

std::optional<int> tiff_orientation(std::span<const std::uint8_t> tiff) {
  if (tiff.size() < 8) return std::nullopt;
  bool big_endian;
  if (tiff[0] == 'I' && tiff[1] == 'I' && tiff[2] == 42 && tiff[3] == 0) {
    big_endian = false;
  } else if (tiff[0] == 'M' && tiff[1] == 'M' && tiff[2] == 0 && tiff[3] == 42) {
    big_endian = true;
  } else {
    return std::nullopt;
  }
  const tiff_reader reader(tiff, big_endian);
  // Offsets in the block count from its byte-order mark, which is why the span must begin there.
  const std::size_t ifd = reader.u32(4);
  if (!reader.fits(ifd, 2)) return std::nullopt;
  const std::size_t count = reader.u16(ifd);
  if (!reader.fits(ifd + 2, count * 12)) return std::nullopt;

  // A damaged directory (an entry whose values lie outside the block) spoils the
  // whole block, as it would for a full EXIF reader; the later Orientation wins.
  std::optional<int> found;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = ifd + 2 + i * 12;
    const std::uint16_t tag = reader.u16(entry);
    const std::uint16_t type = reader.u16(entry + 2);
    const std::uint32_t values = reader.u32(entry + 4);
    const std::size_t size = type_size(type);
    std::size_t at = entry + 8;
    // Values of up to 4 bytes sit in the entry itself; longer ones are replaced there by an
    // offset. One SHORT takes 2 bytes and stays, three take 6 and are looked up. Unknown types
    // have size 0 and skip the check.
    if (size != 0 && std::uint64_t{values} * size > 4) {
      at = reader.u32(entry + 8);
      if (!reader.fits(at, std::size_t{values} * size)) return std::nullopt;
    }
    if (tag != orientation_tag) continue;
    // Clears an earlier find even if this entry turns out unusable, so the last Orientation entry
    // decides alone.
    found.reset();
    if (values == 0) continue;
    std::uint32_t value;
    if (type == 1) {
      value = reader.u8(at);
    } else if (type == 3) {
      value = reader.u16(at);
    } else if (type == 4) {
      value = reader.u32(at);
    } else {
      continue;
    }
    if (value >= 1 && value <= 8) found = static_cast<int>(value);
  }
  return found;
}

exif_scan scan_exif_orientation(std::span<const std::uint8_t> file, bool whole_file) {
  const exif_scan none{};
  // With the whole file at hand there is nothing more to ask for, so running out of bytes then
  // means no orientation.
  const exif_scan more{std::nullopt, !whole_file};
  if (file.size() < 2) return more;
  if (file[0] != 0xFF || file[1] != 0xD8) return none;
  std::size_t at = 2;
  while (true) {
    if (at >= file.size()) return more;
    if (file[at] != 0xFF) return none;
    while (at < file.size() && file[at] == 0xFF) ++at;  // fill bytes
    if (at >= file.size()) return more;
    const std::uint8_t marker = file[at++];
    if (marker == 0xD9 || marker == 0xDA) return none;  // end of image, start of scan
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (at + 2 > file.size()) return more;
    // The length counts its own two bytes: a value of 2 is an empty segment, and adding it to `at`
    // lands on the next marker.
    const std::size_t length = std::size_t(file[at]) << 8 | file[at + 1];
    if (length < 2) return none;
    if (at + length > file.size()) return more;
    const auto data = file.subspan(at + 2, length - 2);
    // Other data can also travel in APP1, so a segment without this header is stepped over. The
    // first one that has it ends the scan, even when it yields no orientation.
    if (marker == 0xE1 && data.size() >= 6 && std::memcmp(data.data(), "Exif\0\0", 6) == 0) {
      return {tiff_orientation(data.subspan(6)), false};
    }
    at += length;
  }
}

std::optional<int> read_exif_orientation(std::span<const std::uint8_t> file) {
  return scan_exif_orientation(file, true).orientation;
}

}  // namespace velmora::commands::picture
