// The bytes of the JPEG files the import writes: baseline, JFIF 1.02 with a 1:1
// aspect and no thumbnail, no other application segment, every component sampled
// 1 × 1, quality-75 tables of Annex K, and the typical Huffman tables.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

#include "commands/picture/codecs.hpp"
#include "commands/picture/copy_picture.hpp"
#include "test_pictures.hpp"

namespace velmora::tests {
namespace {

using namespace commands::picture;

// Checks the bytes of JPEG files against the header the import is expected to write. segments_of
// cuts a file into marker segments, and expect_import_header compares them with constants from the
// JPEG standard, after quality_75 has scaled the quantisation tables. The same check runs on what
// encode returns for colour, grey and alpha pictures, and on the file copy_picture writes from a
// photo carrying EXIF. The remaining test covers the sample types and sizes encode must refuse.
struct jpeg_segments {
  // Kept in file order with repeats, because the check needs to know which segment comes first and
  // a marker may occur several times.
  std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> list;  // marker, payload
};

// Walks from just after the SOI marker up to and including SOS. The coded picture data after SOS
// has no length to step by, so the closing EOI never appears in the list.
jpeg_segments segments_of(const std::vector<std::uint8_t>& file) {
  jpeg_segments out;
  EXPECT_GE(file.size(), 4u);
  EXPECT_EQ(file[0], 0xFF);
  EXPECT_EQ(file[1], 0xD8);
  std::size_t at = 2;
  while (at + 4 <= file.size()) {
    EXPECT_EQ(file[at], 0xFF);
    const std::uint8_t marker = file[at + 1];
    // The big-endian length counts its own two bytes but not the marker. A JFIF segment at offset
    // 2 with length 16 has its 14 payload bytes at 6 to 19, and the next marker at 20.
    const std::size_t length = std::size_t(file[at + 2]) << 8 | file[at + 3];
    out.list.emplace_back(
        marker, std::vector<std::uint8_t>(file.begin() + at + 4, file.begin() + at + 2 + length));
    if (marker == 0xDA) break;
    at += 2 + length;
  }
  return out;
}

// Annex K, Tables K.1 and K.2, in natural order.
constexpr int luminance[64] = {16,  11,  10,  16,  24, 40, 51,  61,  12,  12,  14,  19,  26,
                               58,  60,  55,  14,  13, 16, 24,  40,  57,  69,  56,  14,  17,
                               22,  29,  51,  87,  80, 62, 18,  22,  37,  56,  68,  109, 103,
                               77,  24,  35,  55,  64, 81, 104, 113, 92,  49,  64,  78,  87,
                               103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};
constexpr int chrominance[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                 24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Entry k is the natural-order index of the k-th value in the file, since DQT stores its tables in
// zigzag order: k = 2 picks index 8, the start of the second row.
constexpr int zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                            12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                            35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                            58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The IJG rule at quality 75: scale 200 − 2·75 = 50, (entry × 50 + 50) / 100 in 1 … 255.
std::vector<std::uint8_t> quality_75(const int (&table)[64]) {
  std::vector<std::uint8_t> out;
  // Luminance 16 becomes (800 + 50) / 100 = 8 and chrominance 99 becomes 5000 / 100 = 50, in
  // integer division.
  for (int k = 0; k < 64; ++k)
    out.push_back(std::uint8_t(std::clamp((table[zigzag[k]] * 50 + 50) / 100, 1, 255)));
  return out;
}

// The code-length counts of Annex K, Tables K.3 to K.6 (DC luma, DC chroma, AC luma, AC chroma).
const std::map<int, std::vector<std::uint8_t>> huffman_bits = {
    {0x00, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
    {0x01, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}},
    {0x10, {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d}},
    {0x11, {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}},
};

// components is 3 for colour or 1 for grey. A failed ASSERT here leaves only this function, and
// the calling test carries on.
void expect_import_header(const std::vector<std::uint8_t>& file, int components) {
  const auto segments = segments_of(file);
  ASSERT_FALSE(segments.list.empty());
  // JFIF first: version 1.02, no unit, density 1:1, no thumbnail.
  EXPECT_EQ(segments.list[0].first, 0xE0);
  EXPECT_EQ(segments.list[0].second,
            (std::vector<std::uint8_t>{'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0}));
  // Keyed by table id, so the result is the same whether the encoder puts its tables in one
  // segment or in several.
  std::map<int, std::vector<std::uint8_t>> quant, bits;
  bool baseline = false;
  for (const auto& [marker, payload] : segments.list) {
    if (marker >= 0xE1 && marker <= 0xEF) ADD_FAILURE() << "application segment " << int(marker);
    if (marker == 0xFE) ADD_FAILURE() << "comment segment";
    if (marker == 0xDB) {
      // An 8-bit table takes 65 bytes: one byte with the precision in its high half and the id in
      // its low half, then 64 values.
      for (std::size_t at = 0; at + 65 <= payload.size(); at += 65) {
        EXPECT_EQ(payload[at] >> 4, 0) << "8-bit tables";
        quant[payload[at] & 15] = {payload.begin() + at + 1, payload.begin() + at + 65};
      }
    }
    if (marker == 0xC4) {
      // Each table is an id byte, 16 counts, then as many symbols as the counts add up to. The DC
      // luma counts add up to 12, so that table takes 29 bytes. Only the counts are compared, not
      // the symbols.
      for (std::size_t at = 0; at + 17 <= payload.size();) {
        std::vector<std::uint8_t> counts(payload.begin() + at + 1, payload.begin() + at + 17);
        int values = 0;
        for (auto n : counts) values += n;
        bits[payload[at]] = counts;
        at += 17 + values;
      }
    }
    // The other SOF markers. C4 (Huffman tables), C8 (reserved) and CC (arithmetic conditioning)
    // share the range but start no frame.
    if (marker >= 0xC1 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      ADD_FAILURE() << "not a baseline frame: " << int(marker);
    }
    if (marker == 0xC0) {
      baseline = true;
      EXPECT_EQ(payload[0], 8);
      ASSERT_EQ(payload[5], components);
      // Three bytes per component follow the count at payload[5]: id, sampling, quantisation
      // table. For component 1 the sampling is at 10 and the table at 11.
      for (int c = 0; c < components; ++c) {
        EXPECT_EQ(payload[6 + c * 3 + 1], 0x11) << "component " << c << " sampled 1 x 1";
        EXPECT_EQ(payload[6 + c * 3 + 2], c == 0 ? 0 : 1)
            << "quantisation table of component " << c;
      }
    }
  }
  EXPECT_TRUE(baseline);
  // A missing table reads as an empty vector, which fails the comparison.
  EXPECT_EQ(quant[0], quality_75(luminance));
  if (components == 3) {
    EXPECT_EQ(quant[1], quality_75(chrominance));
    EXPECT_EQ(bits, huffman_bits);
  } else {
    EXPECT_EQ(quant.size(), 1u);
    EXPECT_EQ(bits[0x00], huffman_bits.at(0x00));
    EXPECT_EQ(bits[0x10], huffman_bits.at(0x10));
  }
}

TEST(jpeg_output, colour_header_bytes) {
  auto file = encode(format::jpeg, "jpg", quadrants(48, 32));
  ASSERT_TRUE(file) << file.error().message;
  expect_import_header(*file, 3);
  // The EOI marker is checked here because segments_of stops at SOS.
  EXPECT_EQ((*file)[file->size() - 2], 0xFF);
  EXPECT_EQ((*file)[file->size() - 1], 0xD9);
}

TEST(jpeg_output, grey_is_one_component_and_alpha_is_dropped) {
  auto grey = encode(format::jpeg, "jpg", quadrants(48, 32, 2));
  ASSERT_TRUE(grey) << grey.error().message;
  expect_import_header(*grey, 1);
  auto rgba = encode(format::jpeg, "jpg", quadrants(48, 32, 4));
  ASSERT_TRUE(rgba) << rgba.error().message;
  expect_import_header(*rgba, 3);
}

TEST(jpeg_output, refuses_deep_samples_and_huge_sides) {
  EXPECT_FALSE(encode(format::jpeg, "jpg", quadrants(8, 8, 3, true)));
  EXPECT_FALSE(encode(format::jpeg, "jpg", image::blank({8, 8, 3, sample_type::f32})));
  // A JPEG frame stores each side in 16 bits, so 65536 cannot be written.
  EXPECT_FALSE(encode(format::jpeg, "jpg", image::blank({65536, 1, 1, sample_type::u8})));
  EXPECT_FALSE(encode(format::jpeg, "jpg", image::blank({1, 65536, 1, sample_type::u8})));
  // libjpeg-turbo's own limit is 65,500 pixels a side.
  EXPECT_TRUE(encode(format::jpeg, "jpg", image::blank({65500, 1, 1, sample_type::u8})));
}

TEST(jpeg_output, an_imported_jpeg_loses_its_exif) {
  // A photo of exactly 827 pixels with an EXIF block is not resampled, but written
  // anew with the import's header alone.
  char pattern[] = "/tmp/velmora-jpeg-header-test-XXXXXX";
  const std::filesystem::path root = mkdtemp(pattern);
  setenv("TMPDIR", root.c_str(), 1);
  write_jpeg(root / "photo.jpg", quadrants(827, 20), 6);
  const auto source = segments_of(read_file(root / "photo.jpg"));
  const bool has_exif = std::any_of(source.list.begin(), source.list.end(), [](const auto& s) {
    // Other metadata such as XMP also uses APP1, hence the look at the text; the size is tested
    // first so that memcmp stays inside the payload.
    return s.first == 0xE1 && s.second.size() > 6 && std::memcmp(s.second.data(), "Exif", 4) == 0;
  });
  ASSERT_TRUE(has_exif) << "the source must carry EXIF for the test to mean anything";
  auto done = commands::copy_picture(root / "photo.jpg", root / "picture.jpg", true);
  ASSERT_TRUE(done) << done.error().message;
  expect_import_header(read_file(root / "picture.jpg"), 3);
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace velmora::tests
