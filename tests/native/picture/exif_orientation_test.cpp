// The EXIF orientation of JPEG files: which segment, which directory, which entry
// and which field types count.
#include "commands/picture/exif_orientation.hpp"

#include <gtest/gtest.h>

#include "test_pictures.hpp"

namespace velmora::tests {
namespace {

using commands::picture::read_exif_orientation;
using commands::picture::scan_exif_orientation;
using bytes = std::vector<std::uint8_t>;

// The length field is big-endian and counts its own two bytes but not the marker: 14 bytes of data
// give 16, stored as 0x00 0x10. Data above 65,533 bytes would overflow it.
bytes segment(std::uint8_t marker, const bytes& data) {
  bytes out;
  out.push_back(0xFF);
  out.push_back(marker);
  out.push_back(std::uint8_t((data.size() + 2) >> 8));
  out.push_back(std::uint8_t(data.size() + 2));
  for (const auto b : data) out.push_back(b);
  return out;
}

// Even an empty list gives a start marker, a scan with an empty header and two data bytes, and the
// end marker. The end marker is always the last two bytes, which the late-Exif row relies on.
bytes jpeg_with(std::initializer_list<bytes> segments) {
  bytes out = {0xFF, 0xD8};
  for (const auto& s : segments) out.insert(out.end(), s.begin(), s.end());
  const bytes scan = {0xFF, 0xDA, 0x00, 0x02, 0x12, 0x34, 0xFF, 0xD9};
  out.insert(out.end(), scan.begin(), scan.end());
  return out;
}

// An IFD0 with two Orientation entries (the later counts).
bytes two_entries(int first, int second) {
  // Offsets count from the first 'I', after the six-byte Exif signature, so 8 points at the entry
  // count, here 2.
  bytes tiff = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0};
  for (int v : {first, second}) {
    // Tag 0x0112, type 3 (SHORT), count 1, low byte first; the value sits inside the entry, so no
    // offset is followed.
    const bytes entry = {0x12, 0x01, 3, 0, 1, 0, 0, 0, std::uint8_t(v), 0, 0, 0};
    tiff.insert(tiff.end(), entry.begin(), entry.end());
  }
  // A zero next-directory offset ends the chain.
  for (int i = 0; i < 4; ++i) tiff.push_back(0);
  return tiff;
}

// The first entry is a sound orientation of 6, so expecting no value shows that one bad entry
// discards the whole directory.
bytes with_damaged_offset() {
  // A second entry whose values (8 ASCII bytes) lie far beyond the block.
  bytes tiff = {'E', 'x',  'i',  'f', 0, 0, 'I',  'I',  42, 0, 8, 0, 0, 0,    2,
                0,   0x12, 0x01, 3,   0, 1, 0,    0,    0,  6, 0, 0, 0, 0x0F, 0x01,
                2,   0,    8,    0,   0, 0, 0xFF, 0xFF, 0,  0, 0, 0, 0, 0};
  return tiff;
}

TEST(exif_orientation, table) {
  const bytes app0 = segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0});
  // Shares marker 0xE1 with Exif, so only the signature at the start of the data tells them apart.
  const bytes xmp = segment(0xE1, {'h', 't', 't', 'p', ':', '/', '/'});
  struct row {
    const char* name;
    bytes file;
    std::optional<int> expected;
  };
  // The values 0 and 9 sit just outside the valid range of 1 to 8. In the 6, 11 row, the reader
  // must not fall back to the earlier 6.
  const row rows[] = {
      {"SHORT little-endian", jpeg_with({app0, segment(0xE1, exif_block(6))}), 6},
      {"SHORT big-endian", jpeg_with({segment(0xE1, exif_block(8, true))}), 8},
      {"BYTE", jpeg_with({segment(0xE1, exif_block(3, false, 1))}), 3},
      {"LONG big-endian", jpeg_with({segment(0xE1, exif_block(5, true, 4))}), 5},
      {"ASCII is not a usable type", jpeg_with({segment(0xE1, exif_block(6, false, 2))}),
       std::nullopt},
      {"value 0", jpeg_with({segment(0xE1, exif_block(0))}), std::nullopt},
      {"value 9", jpeg_with({segment(0xE1, exif_block(9))}), std::nullopt},
      {"later entry wins", jpeg_with({segment(0xE1, two_entries(3, 6))}), 6},
      {"later unusable entry wins", jpeg_with({segment(0xE1, two_entries(6, 11))}), std::nullopt},
      {"XMP segment first, then Exif", jpeg_with({xmp, segment(0xE1, exif_block(7))}), 7},
      {"only the first Exif segment",
       jpeg_with({segment(0xE1, exif_block(2)), segment(0xE1, exif_block(6))}), 2},
      {"damaged directory", jpeg_with({segment(0xE1, with_damaged_offset())}), std::nullopt},
      {"Exif after the scan is not read",
       [] {
         bytes f = jpeg_with({});
         const bytes late = segment(0xE1, exif_block(6));
         f.insert(f.end() - 2, late.begin(), late.end());
         return f;
       }(),
       std::nullopt},
      {"not a JPEG", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, std::nullopt},
      {"truncated segment",
       [] {
         bytes f = jpeg_with({segment(0xE1, exif_block(6))});
         // Keeps the start marker (2 bytes), the segment's marker and length (4) and six data
         // bytes, fewer than the length promises.
         f.resize(12);
         return f;
       }(),
       std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(read_exif_orientation(r.file), r.expected);
  }
}

TEST(exif_orientation, a_short_head_asks_for_more) {
  // The first segment ends at byte 3,006, so a head of 1,000 bytes stops inside it, before the
  // Exif segment begins.
  const bytes file = jpeg_with({segment(0xE0, bytes(3000, 0)), segment(0xE1, exif_block(6))});
  const auto head = scan_exif_orientation({file.data(), 1000}, false);
  EXPECT_TRUE(head.needs_more);
  const auto whole = scan_exif_orientation(file, true);
  EXPECT_FALSE(whole.needs_more);
  EXPECT_EQ(whole.orientation, 6);
}

}  // namespace
}  // namespace velmora::tests
