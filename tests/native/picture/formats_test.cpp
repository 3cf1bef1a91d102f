// Every format of the import's table, decoded and saved through the command: each
// source is written by the format's encoder, imported (and shrunk) into the same
// format, and read back.
#include <gtest/gtest.h>
#include <qoi.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "commands/picture/codecs.hpp"
#include "commands/picture/copy_picture.hpp"
#include "test_pictures.hpp"

namespace velmora::tests {
namespace {

namespace fs = std::filesystem;
using commands::copy_picture;
using namespace commands::picture;

// Puts small pictures through the import command and through the encoders and decoders beneath it,
// and checks both what is kept and what is refused. A test gets its bytes from an encoder or
// spells them out by hand, writes them under m_root where the command needs a path, calls
// copy_picture, then reads the result back with decode_whole or compares the French message word
// for word. SetUp has to come first, since it makes the directory and points the environment at
// it. TearDown removes that directory with whatever a test left there, so tests share no files.
class formats : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/velmora-formats-test-XXXXXX";
    m_root = mkdtemp(pattern);
    // The variables hold for the whole process and are set before a test body runs, so that
    // temporary files, settings and state looked up through them land under m_root and go with it.
    setenv("TMPDIR", m_root.c_str(), 1);
    setenv("HOME", m_root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_root / ".config").c_str(), 1);
    setenv("XDG_STATE_HOME", (m_root / ".state").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(m_root); }

  void write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before the caller hands its path on. A file already there is truncated, which lets the
    // second tga row reuse source.tga.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  fs::path m_root;
};

image float_quadrants(std::uint32_t w, std::uint32_t h, std::uint8_t channels) {
  // Drawn in integers first and then converted, so the EXR rows are held to the same four colours
  // as the other formats.
  return converted(quadrants(w, h, channels), channels, sample_type::f32);
}

TEST_F(formats, round_trip_through_the_import) {
  struct row {
    const char* extension;
    image source;
    std::uint8_t channels;  // of the saved picture, read back
    sample_type type;
    // False in the one-channel rows, where grey has no hues left to compare; size, channels and
    // sample type are still checked.
    bool colours;  // the quadrants' colours survive
  };
  const row rows[] = {
      {"gif", quadrants(1000, 400, 4), 4, sample_type::u8, true},
      {"webp", quadrants(1000, 400, 3), 3, sample_type::u8, true},
      {"WEBP", quadrants(1000, 400, 4), 4, sample_type::u8, true},
      {"pbm", quadrants(1000, 400, 1), 1, sample_type::u8, false},
      {"pgm", quadrants(1000, 400, 1, true), 1, sample_type::u16, false},
      {"ppm", quadrants(1000, 400, 3), 3, sample_type::u8, true},
      {"pam", quadrants(1000, 400, 4, true), 4, sample_type::u16, true},
      {"tif", quadrants(1000, 400, 3), 3, sample_type::u8, true},
      {"tiff", quadrants(1000, 400, 4, true), 4, sample_type::u16, true},
      {"tiff", quadrants(1000, 400, 1), 1, sample_type::u8, false},
      {"tga", quadrants(1000, 400, 3), 3, sample_type::u8, true},
      {"tga", quadrants(1000, 400, 4), 4, sample_type::u8, true},
      {"bmp", quadrants(1000, 400, 3), 3, sample_type::u8, true},
      {"bmp", quadrants(1000, 400, 4), 4, sample_type::u8, true},
      {"exr", float_quadrants(1000, 400, 3), 3, sample_type::f32, true},
      {"exr", float_quadrants(1000, 400, 4), 4, sample_type::f32, true},
      {"ff", quadrants(1000, 400, 4, true), 4, sample_type::u16, true},
      {"farbfeld", quadrants(1000, 400, 4, true), 4, sample_type::u16, true},
      {"qoi", quadrants(1000, 400, 3), 3, sample_type::u8, true},
      {"qoi", quadrants(1000, 400, 4), 4, sample_type::u8, true},
  };
  // An ASSERT leaves the whole test, so a row that cannot be encoded, imported or decoded also
  // stops the rows after it, while a wrong size or colour is recorded and the loop goes on.
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.extension) + " " + std::to_string(r.source.shape.channels));
    // The "WEBP" row needs the lookup to accept capitals.
    const auto kind = format_for_extension(r.extension);
    ASSERT_TRUE(kind);
    auto encoded = encode(*kind, std::string(r.extension), r.source);
    ASSERT_TRUE(encoded) << encoded.error().message;
    const fs::path src = m_root / (std::string("source.") + r.extension);
    // Rows with the same extension share this path: the grey 8-bit tiff row finds the 16-bit RGBA
    // picture of the row before it in saved.tiff. The import must replace it, or the channel and
    // type checks below would see the old one.
    const fs::path dest = m_root / (std::string("saved.") + r.extension);
    write(src, *encoded);
    auto done = copy_picture(src, dest, true);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_TRUE(*done);
    auto saved = decode_whole(*kind, read_file(dest));
    ASSERT_TRUE(saved) << saved.error().message;
    // The 1000 x 400 source is shrunk to 827 wide, and the height follows in proportion: 400 x 827
    // / 1000 = 330.8, rounded to 331.
    EXPECT_EQ(saved->shape.width, 827u);
    EXPECT_EQ(saved->shape.height, 331u);
    EXPECT_EQ(saved->shape.channels, r.channels);
    EXPECT_EQ(saved->shape.type, r.type);
    if (r.colours) {
      // Brought to 8-bit RGB whatever was saved, so one table of colours serves the 16-bit, float
      // and alpha rows too.
      const auto seen = quadrant_colours(converted(*saved, 3, sample_type::u8));
      const rgb expected[4] = {red, green, blue, white};
      for (int q = 0; q < 4; ++q) {
        // The margin of 24 leaves room for shrinking and for formats that do not keep each value
        // exactly.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(seen[q][c], expected[q][c], 24) << "quadrant " << q;
      }
    }
  }
}

TEST_F(formats, ico_keeps_small_pictures_and_reads_bitmaps) {
  auto encoded = encode(format::ico, "ico", quadrants(200, 100, 4));
  ASSERT_TRUE(encoded) << encoded.error().message;
  write(m_root / "icon.ico", *encoded);
  auto done = copy_picture(m_root / "icon.ico", m_root / "saved.ico", true);
  ASSERT_TRUE(done) << done.error().message;
  auto saved = decode_whole(format::ico, read_file(m_root / "saved.ico"));
  ASSERT_TRUE(saved);
  // Narrower than the 827 pixels that larger imports are shrunk to, so the size must come back
  // unchanged.
  EXPECT_EQ(saved->shape.width, 200u);
  EXPECT_EQ(saved->shape.height, 100u);
  // An ICO entry stores each side in one byte, with 0 standing for 256, so a width of 300 cannot
  // be written and the encoder has to refuse it.
  EXPECT_FALSE(encode(format::ico, "ico", quadrants(300, 10)));

  // A 2 × 2 24-bit bitmap entry whose mask makes the top-left pixel transparent.
  std::vector<std::uint8_t> ico = {0, 0,  1, 0, 1, 0, 2, 2,  0, 0, 1,
                                   0, 24, 0, 0, 0, 0, 0, 22, 0, 0, 0};
  std::vector<std::uint8_t> dib(40, 0);
  // The height field says 4 for a picture 2 pixels high, because in an icon it counts the colour
  // rows and the mask rows together.
  dib[0] = 40, dib[4] = 2, dib[8] = 4, dib[12] = 1, dib[14] = 24;
  // Bottom-up rows of 2 BGR pixels padded to 8 bytes: bottom blue, white; top red, green.
  const std::uint8_t pixels[] = {255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0};
  dib.insert(dib.end(), pixels, pixels + 16);
  // One bit a pixel, each row padded to 4 bytes. The highest bit is the leftmost pixel, so 0x80 in
  // the second, upper row hides the top-left pixel alone.
  const std::uint8_t mask[] = {0, 0, 0, 0, 0x80, 0, 0, 0};  // bottom row first
  dib.insert(dib.end(), mask, mask + 8);
  const auto size = static_cast<std::uint32_t>(dib.size());
  // The size field at byte 14 can be filled in once the pixels and mask are appended: 40 + 16 + 8
  // = 64 bytes. The bitmap then follows at byte 22, after the 6-byte header and one 16-byte entry,
  // as the entry's offset says.
  std::memcpy(&ico[14], &size, 4);
  ico.insert(ico.end(), dib.begin(), dib.end());
  auto bitmap = decode_whole(format::ico, ico);
  ASSERT_TRUE(bitmap) << bitmap.error().message;
  ASSERT_EQ(bitmap->shape.channels, 4);
  const std::uint8_t* top = bitmap->row(0);
  const std::uint8_t* bottom = bitmap->row(1);
  EXPECT_EQ(top[3], 0);                                                                 // masked
  EXPECT_EQ(std::vector<int>(top + 4, top + 8), (std::vector<int>{0, 255, 0, 255}));    // green
  EXPECT_EQ(std::vector<int>(bottom, bottom + 4), (std::vector<int>{0, 0, 255, 255}));  // blue
}

TEST_F(formats, decode_only_formats) {
  // DDS: one DXT1 block (red and blue ends) and a 4 × 4 surface.
  std::vector<std::uint8_t> dds(128, 0);
  std::memcpy(dds.data(), "DDS ", 4);
  // After the 4 magic bytes come the header's size, 124, the height at 12 and the width at 16. The
  // pixel format starts at 76 with its own size, 32, and flag 0x4 says that a four-character code
  // names the compression.
  dds[4] = 124, dds[12] = 4, dds[16] = 4, dds[76] = 32, dds[80] = 0x4;
  std::memcpy(&dds[84], "DXT1", 4);
  // The two end colours are little-endian 5-6-5 values: 0xF800 is red, 0x001F blue. One byte of
  // 2-bit indices follows for each row: 0x00 picks the first colour four times, 0x55 (01 01 01 01)
  // the second. The first value is the larger, which selects the mode without transparency, hence
  // alpha 255.
  const std::uint8_t block[] = {0x00, 0xF8, 0x1F, 0x00,
                                0x00, 0x00, 0x55, 0x55};  // rows 0-1 red, 2-3 blue
  dds.insert(dds.end(), block, block + 8);
  auto decoded = decode_whole(format::dds, dds);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(std::vector<int>(decoded->row(0), decoded->row(0) + 4),
            (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(std::vector<int>(decoded->row(3), decoded->row(3) + 4),
            (std::vector<int>{0, 0, 255, 255}));

  // The uncompressed kinds that are not read are refused as such, by name.
  const struct {
    // The 0x20001 row is grey with alpha at 16 bits. It must get the grey message and not the one
    // about 16 bits, so the kind of picture counts before its depth.
    std::uint32_t flags, bits;
    const char* says;
  } unread[] = {
      {0x40, 16, "DDS pictures of 16 bits a pixel are not supported"},
      {0x40, 8, "DDS pictures of 8 bits a pixel are not supported"},
      {0x20000, 8, "grey (luminance) DDS pictures are not supported"},
      {0x20001, 16, "grey (luminance) DDS pictures are not supported"},
      {0x20, 8, "DDS pictures with a palette are not supported"},
      {0x2, 8, "DDS pictures of alpha alone are not supported"},
  };
  for (const auto& kind : unread) {
    SCOPED_TRACE(kind.says);
    // Room for 4 x 4 pixels of 32 bits, more than any of these kinds needs, so a refusal cannot
    // come from missing data.
    std::vector<std::uint8_t> plain(128 + 4 * 4 * 4, 0);
    std::memcpy(plain.data(), "DDS ", 4);
    plain[4] = 124, plain[12] = 4, plain[16] = 4, plain[76] = 32;
    // The flags go in lowest byte first: 0x20001 becomes 01 00 02 00.
    for (int i = 0; i < 4; ++i) plain[80 + i] = std::uint8_t(kind.flags >> (8 * i));
    plain[88] = std::uint8_t(kind.bits);
    auto refused = decode_whole(format::dds, plain);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refusal_of(refused.error()), refusal::unsupported);
    EXPECT_EQ(refused.error().message, kind.says);
  }

  // Radiance HDR, written by hand: flat RGBE pixels of value 1.0 (128 128 128 129).
  std::string hdr = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 900\n";
  std::vector<std::uint8_t> bytes(hdr.begin(), hdr.end());
  // The shared exponent is offset by 128, so each channel is 128 / 256 x 2^(129 - 128) = 1.0. A
  // run-length coded row would begin with the bytes 2 2; these begin with 128 128 and must be read
  // as flat pixels.
  for (int i = 0; i < 2 * 900; ++i) bytes.insert(bytes.end(), {128, 128, 128, 129});
  write(m_root / "light.hdr", bytes);
  auto light = decode_whole(format::hdr, bytes);
  ASSERT_TRUE(light) << light.error().message;
  EXPECT_EQ(light->shape.type, sample_type::f32);
  float first;
  std::memcpy(&first, light->data.data(), 4);
  EXPECT_FLOAT_EQ(first, 1.0f);
  // Imported to EXR: shrunk, floats kept.
  fs::copy_file(m_root / "light.hdr", m_root / "light2.hdr");
  auto done = copy_picture(m_root / "light.hdr", m_root / "light.exr", true);
  ASSERT_TRUE(done) << done.error().message;
  auto exr = decode_whole(format::exr, read_file(m_root / "light.exr"));
  ASSERT_TRUE(exr);
  // 900 pixels become 827, and 2 x 827 / 900 = 1.84 rounds to 2 rows.
  EXPECT_EQ(exr->shape.width, 827u);
  EXPECT_EQ(exr->shape.height, 2u);

  // Saving to the formats without an encoder leaves nothing, and AVIF is not decoded.
  for (const char* name : {"x.dds", "x.avif"}) {
    SCOPED_TRACE(name);
    write_png(m_root / "p.png", quadrants(10, 10));
    auto refused = copy_picture(m_root / "p.png", m_root / name, true);
    ASSERT_FALSE(refused);
    // The wording for a failed save ("enregistrée") tells this refusal from a failed import
    // ("importée"), so the PNG source must have been accepted.
    EXPECT_NE(refused.error().message.find(" n'a pas pu être enregistrée : le format "),
              std::string::npos)
        << refused.error().message;
    EXPECT_FALSE(fs::exists(m_root / name));
  }
  // The box declares 24 bytes and 12 are there, yet the message must name the unsupported format
  // and not a damaged file.
  write(m_root / "x.avif", {0, 0, 0, 24, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f'});
  auto avif = copy_picture(m_root / "x.avif", m_root / "y.png", true);
  ASSERT_FALSE(avif);
  EXPECT_EQ(
      avif.error().message,
      "L'image « x.avif » n'a pas pu être importée : le format AVIF n'est pas pris en charge. "
      "Enregistrez-la en PNG ou en JPEG dans un logiciel d'images, puis importez ce fichier. "
      "(AVIF pictures cannot be decoded)");
}

TEST_F(formats, the_streaming_qoi_encoder_writes_what_qoi_h_writes) {
  // Noise, runs longer than 62, repeated colours and alpha changes: every op of QOI.
  for (const std::uint8_t channels : {3, 4}) {
    SCOPED_TRACE(int(channels));
    image picture = image::blank({301, 97, channels, sample_type::u8});
    // The fixed seed, set anew for each channel count, gives the same picture on every run.
    std::mt19937 random(7);
    for (std::size_t i = 0; i < picture.data.size(); ++i) {
      const std::size_t px = i / channels;
      // The left 150 columns hold stretches of equal bytes, changing every 40 pixels and wrapping
      // at 256: pixels 40 to 79 are 7, and pixel 1480 gives 37 x 7 = 259, stored as 3. The rest is
      // noise of 0 to 5 on a base that climbs by 30 over nine pixels, at most 245. With 4
      // channels, alpha gets the same treatment.
      picture.data[i] =
          px % 301 < 150 ? std::uint8_t((px / 40) * 7) : std::uint8_t(random() % 6 + (px % 9) * 30);
    }
    memory_output streamed;
    ASSERT_TRUE(encode_qoi(picture, streamed));
    // Channel count and colour space are written into the QOI header, so they have to agree with
    // the streaming encoder's for the bytes to match.
    const qoi_desc description{301, 97, channels, QOI_SRGB};
    int size = 0;
    void* reference = qoi_encode(picture.data.data(), &description, &size);
    ASSERT_NE(reference, nullptr);
    const auto* begin = static_cast<const std::uint8_t*>(reference);
    // Equal bytes, not just equal pixels: both encoders must choose the same op at every step.
    EXPECT_TRUE(streamed.take() == std::vector<std::uint8_t>(begin, begin + size));
    // qoi_encode returns a buffer from malloc that the caller owns.
    std::free(reference);
  }
}

TEST_F(formats, cut_files_are_refused_not_filled_in) {
  // Decoders that would read past the end as zeros, or repeat the last pixel, and so
  // take as long for a few bytes as for a whole picture (a 2.9 KB TGA declaring
  // 900 x 48,936 pixels was one), refuse data that ends before the picture does.
  const image wide = quadrants(1000, 400, 4);
  std::vector<std::uint8_t> flat_hdr;
  for (const char c : std::string("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 300 +X 5\n"))
    flat_hdr.push_back(std::uint8_t(c));
  // Rows 5 pixels wide are below the 8 that run-length coding needs, so these are flat pixels: 5 x
  // 300 x 4 = 6000 bytes after a 47-byte header.
  flat_hdr.resize(flat_hdr.size() + 5 * 300 * 4, 128);
  struct cut_case {
    const char* extension;
    std::vector<std::uint8_t> whole;
    const char* detail;  // the decoder's own words, after the teacher's
  };
  const cut_case cases[] = {
      {"tga", *encode(format::tga, "tga", wide), "the TGA data ends too early"},
      {"bmp", *encode(format::bmp, "bmp", wide), "the BMP data ends too early"},
      {"qoi", *encode(format::qoi, "qoi", quadrants(1000, 400, 3)), "the QOI data ends too early"},
      {"hdr", flat_hdr, "the Radiance HDR data is damaged or ends too early"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    const fs::path whole = m_root / (std::string("whole.") + c.extension);
    write(whole, c.whole);
    // The whole file has to pass first, so that the refusal further down can be put down to the
    // cut. HDR goes to EXR, as in decode_only_formats; the others are saved in their own format.
    auto done = copy_picture(
        whole,
        m_root / (std::string("a.") + (c.extension == std::string("hdr") ? "exr" : c.extension)),
        true);
    ASSERT_TRUE(done) << done.error().message;
    // The first hundredth keeps the header but hardly any pixels: for the HDR, 60 of 6047 bytes,
    // which is 47 of header and little more than 3 pixels out of 1500.
    std::vector<std::uint8_t> cut(c.whole.begin(),
                                  c.whole.begin() + std::ptrdiff_t(c.whole.size() / 100));
    const fs::path src = m_root / (std::string("cut.") + c.extension);
    write(src, cut);
    auto refused = copy_picture(src, m_root / "out.png", true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "L'image « cut." + std::string(c.extension) +
                  " » n'a pas pu être importée : le fichier est abîmé ou incomplet. Reprenez-la "
                  "depuis son original (appareil photo, clé USB, courriel), puis importez-la de "
                  "nouveau. (" +
                  c.detail + ")");
  }
}

TEST_F(formats, content_must_match_the_extension) {
  // Each decoder tells that the content is not its format, and the teacher reads so.
  write_png(m_root / "p.png", quadrants(10, 10));
  // The second column is the name the message must use, which is not always the extension in
  // capitals: "pam" is told as Netpbm, "ff" as farbfeld.
  const struct {
    const char* extension;
    const char* format;
  } cases[] = {{"bmp", "BMP"},    {"tga", "TGA"},     {"gif", "GIF"},          {"webp", "WebP"},
               {"tif", "TIFF"},   {"exr", "OpenEXR"}, {"qoi", "QOI"},          {"ff", "farbfeld"},
               {"pam", "Netpbm"}, {"dds", "DDS"},     {"hdr", "Radiance HDR"}, {"ico", "ICO"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    const std::string name = std::string("x.") + c.extension;
    fs::copy_file(m_root / "p.png", m_root / name, fs::copy_options::overwrite_existing);
    auto done = copy_picture(m_root / name, m_root / "out.png", true);
    ASSERT_FALSE(done);
    const std::string told = "L'image « " + name +
                             " » n'a pas pu être importée : son contenu n'est pas une image " +
                             c.format + ", bien que son nom se termine par « ." + c.extension +
                             " ». Enregistrez-la en PNG ou en JPEG dans un logiciel d'images, "
                             "puis importez ce fichier. (";
    // rfind from position 0 can match at the very start alone, so this is a prefix test; the
    // decoder's own words after the opening bracket are left open.
    EXPECT_EQ(done.error().message.rfind(told, 0), 0u) << done.error().message;
    EXPECT_FALSE(fs::exists(m_root / "out.png"));
  }
}

}  // namespace
}  // namespace velmora::tests
