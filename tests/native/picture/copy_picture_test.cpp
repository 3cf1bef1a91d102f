// The picture import command on real files in temporary folders: the edge cases of
// the turn, the box and the fit, the extension rules, the failures and the private
// temporary copies.
#include "commands/picture/copy_picture.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "commands/picture/codecs.hpp"
#include "commands/picture/geometry.hpp"
#include "commands/picture/triangle_resize.hpp"
#include "test_pictures.hpp"

namespace velmora::tests {
namespace {

namespace fs = std::filesystem;
using commands::copy_picture;
using namespace commands::picture;

// Gives each test a folder tree of its own, with the temporary and home folders pointed into it,
// so that the import's working copies can be inspected and nothing lands in the real ones.
class picture_import : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp puts the generated name over the six X in place.
    char pattern[] = "/tmp/velmora-picture-test-XXXXXX";
    m_root = mkdtemp(pattern);
    fs::create_directories(m_root / "tmp");
    fs::create_directories(m_root / "home");
    fs::create_directories(m_root / "data");
    // Set before a test calls copy_picture, so that its temporary folder is the one
    // private_folder() looks in. The environment belongs to the whole process, so two of these
    // tests cannot run side by side in one process.
    setenv("TMPDIR", (m_root / "tmp").c_str(), 1);
    setenv("HOME", (m_root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_root / "home/.config").c_str(), 1);
    setenv("XDG_STATE_HOME", (m_root / "home/.local/state").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(m_root); }

  fs::path in(const std::string& name) const { return m_root / name; }
  // Destinations have a folder to themselves: a test can count its entries and notice a leftover
  // beside the saved picture.
  fs::path out(const std::string& name) const { return m_root / "data" / name; }
  // Rebuilds the name the import gives its folder: for effective user 1000 it is tmp/velmora-1000.
  fs::path private_folder() const {
    return m_root / "tmp" / ("velmora-" + std::to_string(::geteuid()));
  }

  fs::path m_root;
};

// Records a failure and answers an empty image when the file does not decode, so the caller's size
// checks fail too. An ASSERT could not be used here, as it needs a function returning void.
image decoded(const fs::path& path, format kind) {
  const auto bytes = read_file(path);
  auto picture = decode_whole(kind, bytes);
  EXPECT_TRUE(picture) << (picture ? "" : picture.error().message);
  return picture ? std::move(*picture) : image{};
}

// Colours of the result's quadrants for each clockwise quarter turn of quadrants().
std::array<rgb, 4> turned_quadrants(int quarter_turns) {
  // The order is top left, top right, bottom left, bottom right. One clockwise turn brings the
  // bottom left blue to the top left and the top left red to the top right, hence blue, red,
  // white, green.
  switch (quarter_turns) {
    case 1:
      return {blue, red, white, green};
    case 2:
      return {white, blue, green, red};
    case 3:
      return {green, white, red, blue};
    default:
      return {red, green, blue, white};
  }
}

// Compares one colour for each quadrant with a margin of 40 per channel, which leaves room for the
// loss of JPEG coding while still telling the four colours apart.
void expect_quadrants(const image& picture, int quarter_turns) {
  const auto seen = quadrant_colours(picture);
  const auto expected = turned_quadrants(quarter_turns);
  for (int q = 0; q < 4; ++q) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(seen[q][c], expected[q][c], 40) << "quadrant " << q << " channel " << c;
    }
  }
}

// One photo as stored, its EXIF orientation (unset: no EXIF is written), the size expected after
// the import, and the clockwise quarter turns its content must show.
struct jpeg_case {
  const char* name;
  std::uint32_t width, height;
  std::optional<int> orientation;
  std::uint32_t saved_width, saved_height;
  int quarter_turns;
};

class jpeg_import : public picture_import, public ::testing::WithParamInterface<jpeg_case> {};

TEST_P(jpeg_import, turns_and_shrinks_as_the_table_says) {
  const jpeg_case& c = GetParam();
  write_jpeg(in("photo.jpg"), quadrants(c.width, c.height), c.orientation);
  // The last argument selects the import, which examines, turns and shrinks; with false,
  // copy_picture makes the plain byte copy tested further down.
  auto done = copy_picture(in("photo.jpg"), out("picture.jpg"), true);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_TRUE(*done);
  const image saved = decoded(out("picture.jpg"), format::jpeg);
  EXPECT_EQ(saved.shape.width, c.saved_width);
  EXPECT_EQ(saved.shape.height, c.saved_height);
  EXPECT_EQ(saved.shape.channels, 3);
  expect_quadrants(saved, c.quarter_turns);
}

// The box comes from the stored size and the turned picture is then fitted into it. A 4000 x 3000
// photo has a box of 827 x 620; with orientation 6 it becomes 3000 x 4000, and the height decides:
// 620 / 4000 x 3000 = 465, so 465 x 620. The mirrored orientations 2, 4, 5 and 7 are turned like
// 1, 3, 6 and 8, without undoing the mirroring. A photo stored 600 wide is turned but keeps its
// size.
INSTANTIATE_TEST_SUITE_P(
    edge_cases, jpeg_import,
    ::testing::Values(jpeg_case{"landscape_orientation_1", 4000, 3000, 1, 827, 620, 0},
                      jpeg_case{"landscape_orientation_3", 4000, 3000, 3, 827, 620, 2},
                      jpeg_case{"landscape_orientation_6", 4000, 3000, 6, 465, 620, 1},
                      jpeg_case{"landscape_orientation_8", 4000, 3000, 8, 465, 620, 3},
                      jpeg_case{"portrait_orientation_1", 3000, 4000, 1, 827, 1103, 0},
                      jpeg_case{"small_landscape_orientation_6", 900, 600, 6, 367, 551, 1},
                      jpeg_case{"narrow_portrait_orientation_6_not_scaled", 600, 900, 6, 900, 600,
                                1},
                      jpeg_case{"mirrored_2_as_1", 1000, 800, 2, 827, 662, 0},
                      jpeg_case{"mirrored_4_as_3", 1000, 800, 4, 827, 662, 2},
                      jpeg_case{"mirrored_5_as_6", 1000, 800, 5, 530, 662, 1},
                      jpeg_case{"mirrored_7_as_8", 1000, 800, 7, 530, 662, 3},
                      jpeg_case{"no_exif", 1000, 800, std::nullopt, 827, 662, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The markers of a JPEG's segments before its scan, in file order.
std::vector<int> segments_before_scan(const std::vector<std::uint8_t>& bytes) {
  std::vector<int> markers;
  // Starts after the two bytes of the start marker. A segment's length is big-endian and counts
  // its own two bytes but not the marker's, hence the extra 2: a length of 00 10 moves on by 18
  // bytes. The walk stops at the scan marker DA, and the bound keeps all four header bytes inside
  // the vector.
  for (std::size_t at = 2; at + 4 <= bytes.size() && bytes[at + 1] != 0xDA;
       at += 2 + (std::size_t(bytes[at + 2]) << 8 | bytes[at + 3]))
    markers.push_back(bytes[at + 1]);
  return markers;
}

// At 827 pixels the width is already at the limit, so nothing needs turning or shrinking; the file
// must still be encoded again rather than passed through.
TEST_F(picture_import, an_827_wide_jpeg_is_written_anew_without_its_exif) {
  write_jpeg(in("photo.jpg"), quadrants(827, 400), 1);
  // The photo does carry EXIF (APP1), or there would be nothing to lose.
  const auto source = segments_before_scan(read_file(in("photo.jpg")));
  ASSERT_NE(std::find(source.begin(), source.end(), 0xE1), source.end());
  ASSERT_TRUE(copy_picture(in("photo.jpg"), out("picture.jpg"), true));
  const auto bytes = read_file(out("picture.jpg"));
  // The slice below reads offsets 6 to 12, which follow the start marker, the first segment's
  // marker and its length, so the size has to be checked first.
  ASSERT_GT(bytes.size(), 20u);
  // JFIF 1.02 first, and no application segment but that one before the scan.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 6, bytes.begin() + 13),
            (std::vector<std::uint8_t>{'J', 'F', 'I', 'F', 0, 1, 2}));
  // E0 is the JFIF segment itself and is allowed; E1 to EF are the other application segments,
  // where EXIF would sit.
  for (const int marker : segments_before_scan(bytes))
    EXPECT_FALSE(marker >= 0xE1 && marker <= 0xEF) << "segment " << marker;
  EXPECT_NE(bytes, read_file(in("photo.jpg")));
  const image saved = decoded(out("picture.jpg"), format::jpeg);
  EXPECT_EQ(saved.shape.width, 827u);
  EXPECT_EQ(saved.shape.height, 400u);
}

// The capital extension must be recognised as JPEG, or the photo would not be turned, and it must
// also be kept as written in the names of both working copies.
TEST_F(picture_import, capital_jpg_is_examined_and_copied_under_its_own_name) {
  write_jpeg(in("photo.JPG"), quadrants(900, 600), 6);
  auto done = copy_picture(in("photo.JPG"), out("picture.JPG"), true);
  ASSERT_TRUE(done) << done.error().message;
  const image saved = decoded(out("picture.JPG"), format::jpeg);
  EXPECT_EQ(saved.shape.width, 367u);
  EXPECT_EQ(saved.shape.height, 551u);
  expect_quadrants(saved, 1);
  EXPECT_TRUE(fs::exists(private_folder() / "velmora_tmp.JPG"));
  EXPECT_TRUE(fs::exists(private_folder() / "velmora_tmp2.JPG"));
  // The first working copy holds the source's bytes unchanged, before any turn or shrink.
  EXPECT_EQ(read_file(private_folder() / "velmora_tmp.JPG"), read_file(in("photo.JPG")));
}

// In the first row the box is 827 x 333, as 1000 x 827 / 2481 = 333.3 is rounded. Fitting 2481 x
// 1000 into it makes the height decide, and 333 / 1000 x 2481 = 826.2 gives a width of 826. In the
// second, a height of 2 x 827 / 5000 = 0.33 would round to nothing, and the saved picture still
// has one pixel each way.
TEST_F(picture_import, png_cases) {
  struct png_case {
    const char* name;
    image picture;
    std::optional<int> exif;
    const char* dest;
    format saved_as;
    std::uint32_t width, height;
    std::uint8_t channels;
    sample_type type;
  };
  const png_case cases[] = {
      {"box one pixel short", quadrants(2481, 1000), std::nullopt, "a.png", format::png, 826, 333,
       3, sample_type::u8},
      {"5000 x 2 to 1 x 1", quadrants(5000, 2), std::nullopt, "b.png", format::png, 1, 1, 3,
       sample_type::u8},
      {"orientation 6 in a PNG is not turned", quadrants(1000, 800), 6, "c.png", format::png, 827,
       662, 3, sample_type::u8},
      {"alpha kept", quadrants(1654, 100, 4), std::nullopt, "d.png", format::png, 827, 50, 4,
       sample_type::u8},
      {"16-bit stays 16-bit", quadrants(1654, 100, 3, true), std::nullopt, "e.png", format::png,
       827, 50, 3, sample_type::u16},
      {"grey stays grey", quadrants(1654, 100, 1), std::nullopt, "f.png", format::png, 827, 50, 1,
       sample_type::u8},
      {"alpha dropped in a JPEG", quadrants(1654, 100, 4), std::nullopt, "g.jpg", format::jpeg, 827,
       50, 3, sample_type::u8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row overwrites the same source, and the working copies of the row before are replaced
    // with it.
    write_png(in("source.png"), c.picture, c.exif);
    auto done = copy_picture(in("source.png"), out(c.dest), true);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_TRUE(*done);
    const image saved = decoded(out(c.dest), c.saved_as);
    EXPECT_EQ(saved.shape.width, c.width);
    EXPECT_EQ(saved.shape.height, c.height);
    EXPECT_EQ(saved.shape.channels, c.channels);
    EXPECT_EQ(saved.shape.type, c.type);
    // Leaves out the pictures whose quadrants cannot be compared with 8-bit colours: the single
    // pixel, the 16-bit one and the grey one.
    if (c.height >= 50 && c.type == sample_type::u8 && c.channels >= 3) expect_quadrants(saved, 0);
  }
}

// PNG is lossless, so the comparison can be exact here, where the JPEG tests need a margin.
TEST_F(picture_import, saved_pixels_are_the_turned_and_resampled_decoded_pixels) {
  // Saved as PNG, the import's output is exactly the decoded source turned and
  // resampled (the resampler's own test holds it to the plain rules).
  write_jpeg(in("photo.jpg"), quadrants(1203, 905), 6);
  ASSERT_TRUE(copy_picture(in("photo.jpg"), out("picture.png"), true));
  auto source = decode_whole(format::jpeg, read_file(in("photo.jpg")));
  ASSERT_TRUE(source);
  // The box takes the stored 1203 x 905, while the fit below takes the turned 905 x 1203. Swapping
  // either pair would give another size.
  const auto box = shrink_box(1203, 905);
  ASSERT_TRUE(box);
  const image expected = turn_and_resize(*source, 1, fit_into({905, 1203}, *box));
  const image saved = decoded(out("picture.png"), format::png);
  EXPECT_EQ(saved.shape.width, expected.shape.width);
  EXPECT_EQ(saved.shape.height, expected.shape.height);
  // Compared inside EXPECT_TRUE so that a mismatch does not print the pixel data.
  EXPECT_TRUE(saved.data == expected.data);
}

// Orientation 8 is three clockwise turns. The stored 1000 x 800 has a box of 827 x 662, and the
// turned 800 x 1000 fits it at 530 x 662, so the destination's format changes neither the turn nor
// the size.
TEST_F(picture_import, jpeg_source_saved_as_png) {
  write_jpeg(in("photo.jpg"), quadrants(1000, 800), 8);
  ASSERT_TRUE(copy_picture(in("photo.jpg"), out("picture.png"), true));
  const image saved = decoded(out("picture.png"), format::png);
  EXPECT_EQ(saved.shape.width, 530u);
  EXPECT_EQ(saved.shape.height, 662u);
  expect_quadrants(saved, 3);
}

// The source's extension decides how it is read, and the data must then agree with it. A name with
// no dot answers false without an error, while a name ending in a dot has an empty extension and
// is a failure.
TEST_F(picture_import, extension_rules_and_failures) {
  write_png(in("real.png"), quadrants(64, 32));
  fs::copy_file(in("real.png"), in("fake.jpg"));
  fs::copy_file(in("real.png"), in("ends_with_dot."));
  fs::copy_file(in("real.png"), in("no_extension"));
  write_png(in("deep.png"), quadrants(64, 32, 3, true));

  struct failure_case {
    const char* name;
    fs::path src;
    const char* dest;
    std::optional<bool> answer;  // set: the call answers this; unset: it fails
    const char* error_start;     // the failure's text begins so
    bool dest_exists;            // the destination is there afterwards
  };
  const failure_case cases[] = {
      {"PNG data named .jpg", in("fake.jpg"), "a.jpg", std::nullopt,
       "L'image « fake.jpg » n'a pas pu être importée : son contenu n'est pas une image JPEG, "
       "bien que son nom se termine par « .jpg ».",
       false},
      {"empty extension", in("ends_with_dot."), "b.png", std::nullopt,
       "L'image « ends_with_dot. » n'a pas pu être importée : son nom ne porte pas d'extension "
       "de format d'image.",
       false},
      {"no extension", in("no_extension"), "c.png", false, "", false},
      {"16-bit to JPEG", in("deep.png"), "d.jpg", std::nullopt,
       "L'image « deep.png » n'a pas pu être enregistrée : le format JPEG n'enregistre que des "
       "images de 8 bits par couleur",
       false},
      {"missing jpg", in("missing.jpg"), "e.jpg", std::nullopt,
       "L'image « missing.jpg » n'a pas pu être importée : le fichier n'a pas pu être lu", false},
      {"missing png", in("missing.png"), "f.png", std::nullopt,
       "L'image « missing.png » n'a pas pu être importée : le fichier n'a pas pu être lu", false},
      {"unknown destination format", in("real.png"), "g.xyz", std::nullopt,
       "L'image « real.png » n'a pas pu être enregistrée : le nom du fichier à écrire ne désigne "
       "aucun format d'image pris en charge",
       false},
      {"destination format without encoder", in("real.png"), "h.hdr", std::nullopt,
       "L'image « real.png » n'a pas pu être enregistrée : le format Radiance HDR peut être lu "
       "mais pas enregistré.",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto done = copy_picture(c.src, out(c.dest), true);
    // ASSERT_TRUE comes before the answer is read, and ASSERT_FALSE before the error is, since a
    // result holds only one of the two.
    if (c.answer) {
      ASSERT_TRUE(done) << done.error().message;
      EXPECT_EQ(*done, *c.answer);
    } else {
      ASSERT_FALSE(done);
      // rfind with position 0 can only match at the start, so this is a prefix test; whatever
      // detail follows in the message is left open.
      EXPECT_EQ(done.error().message.rfind(c.error_start, 0), 0u) << done.error().message;
    }
    EXPECT_EQ(fs::exists(out(c.dest)), c.dest_exists);
  }
  // Covers the whole table at once: any file in the folder, even under a name no row mentions,
  // makes this fail.
  EXPECT_TRUE(fs::is_empty(m_root / "data")) << "a failed import left a file behind";
  // The empty extension still made its copies.
  EXPECT_TRUE(fs::exists(private_folder() / "velmora_tmp."));
  EXPECT_TRUE(fs::exists(private_folder() / "velmora_tmp2."));
}

TEST_F(picture_import, a_refused_save_keeps_the_destination_as_it_was) {
  // An encoder's refusal after decoding: ICO over 256 pixels, WebP over 16,383,
  // 16 bits to JPEG. The file that was there stays, and nothing is added beside it.
  write_png(in("wide.png"), quadrants(600, 300));
  // Neither picture is wider than 827 pixels, so neither is shrunk: 600 stays over the ICO limit
  // of 256 and 16,400 over the WebP limit of 16,383. The refusal therefore comes from the encoder.
  write_png(in("tall.png"), quadrants(20, 16400));
  write_png(in("deep.png"), quadrants(64, 32, 3, true));
  const struct {
    fs::path src;
    const char* dest;
  } cases[] = {
      {in("wide.png"), "icon.ico"}, {in("tall.png"), "tall.webp"}, {in("deep.png"), "deep.jpg"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dest);
    // The unnamed stream is closed at the end of the statement, so the text is in the file before
    // the import starts.
    std::ofstream(out(c.dest)) << "the teacher's earlier picture";
    auto done = copy_picture(c.src, out(c.dest), true);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message.rfind("L'image « ", 0), 0u) << done.error().message;
    EXPECT_NE(done.error().message.find(" n'a pas pu être enregistrée : "), std::string::npos)
        << done.error().message;
    const auto kept = read_file(out(c.dest));
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "the teacher's earlier picture");
  }
  // One entry for each of the three destinations; a partial file left by a refused save would make
  // a fourth.
  EXPECT_EQ(std::distance(fs::directory_iterator(m_root / "data"), fs::directory_iterator()), 3);
  // A successful import replaces the file whole.
  write_png(in("small.png"), quadrants(64, 32));
  // The destination still holds the earlier text, so decoding it as an ICO afterwards shows that
  // nothing of the old content remains.
  ASSERT_TRUE(copy_picture(in("small.png"), out("icon.ico"), true));
  auto icon = decode_whole(format::ico, read_file(out("icon.ico")));
  ASSERT_TRUE(icon) << icon.error().message;
  EXPECT_EQ(icon->shape.width, 64u);
  EXPECT_EQ(std::distance(fs::directory_iterator(m_root / "data"), fs::directory_iterator()), 3);
}

TEST_F(picture_import, damaged_and_oversized_pictures_fail_without_writing) {
  write_jpeg(in("photo.jpg"), quadrants(400, 300), 1);
  auto whole = read_file(in("photo.jpg"));
  // Keeps the header and the size but loses the later part of the scan, so the damage shows only
  // while the pixels are being decoded.
  whole.resize(whole.size() / 2);
  {
    std::ofstream(in("cut.jpg"), std::ios::binary)
        .write(reinterpret_cast<const char*>(whole.data()), std::streamsize(whole.size()));
  }
  auto cut = copy_picture(in("cut.jpg"), out("cut.jpg"), true);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message,
            "L'image « cut.jpg » n'a pas pu être importée : le fichier est abîmé ou incomplet. "
            "Reprenez-la depuis son original (appareil photo, clé USB, courriel), puis importez-la "
            "de nouveau. (Premature end of JPEG file)");
  EXPECT_FALSE(fs::exists(out("cut.jpg")));

  // farbfeld headers: 8192 × 8192 × 8 bytes is exactly 512 MiB and passes the limit
  // (then the missing data fails); one row more is refused before anything is made.
  auto farbfeld_header = [](std::uint32_t w, std::uint32_t h) {
    // The header is the eight letters followed by width and height as 32-bit big-endian numbers:
    // 8192 is written 00 00 20 00. No pixels follow.
    std::string bytes = "farbfeld";
    for (const std::uint32_t v : {w, h}) {
      for (int shift = 24; shift >= 0; shift -= 8) bytes += char((v >> shift) & 0xFF);
    }
    return bytes;
  };
  std::ofstream(in("limit.ff"), std::ios::binary) << farbfeld_header(8192, 8192);
  std::ofstream(in("over.ff"), std::ios::binary) << farbfeld_header(8192, 8193);
  // The text for a damaged file, rather than the one for a picture too large, shows that exactly
  // 512 MiB is let through. The extra row of the other file adds 8192 x 8 = 65,536 bytes and
  // crosses the limit.
  auto limit = copy_picture(in("limit.ff"), out("limit.ff"), true);
  ASSERT_FALSE(limit);
  EXPECT_EQ(limit.error().message.rfind("L'image « limit.ff » n'a pas pu être importée : le "
                                        "fichier est abîmé ou incomplet.",
                                        0),
            0u)
      << limit.error().message;
  auto over = copy_picture(in("over.ff"), out("over.ff"), true);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message,
            "L'image « over.ff » n'a pas pu être importée : l'image est trop grande (plus de 512 "
            "Mio une fois décodée). Réduisez-la dans un logiciel d'images, puis importez-la. (the "
            "picture of 8192 x 8193 pixels would take more than 512 MiB once decoded)");
  EXPECT_FALSE(fs::exists(out("over.ff")));
}

TEST_F(picture_import, refusals_say_what_the_teacher_can_do) {
  // A run-length BMP: a variant that no decoder here reads.
  std::vector<std::uint8_t> rle(54, 0);
  // A 54-byte header for a 4 x 4 picture: the pixels begin at 54, the information header takes 40
  // bytes, and there is one plane. The values fit in the low byte of each little-endian field, so
  // the other bytes stay zero.
  rle[0] = 'B', rle[1] = 'M', rle[10] = 54, rle[14] = 40, rle[18] = 4, rle[22] = 4, rle[26] = 1;
  // 8 bits per pixel, and compression 1, which is run-length coding and the reason for the
  // refusal.
  rle[28] = 8, rle[30] = 1;
  std::ofstream(in("scan.bmp"), std::ios::binary)
      .write(reinterpret_cast<const char*>(rle.data()), std::streamsize(rle.size()));
  // The data is a valid PNG, so only the extension can cause this refusal.
  write_png(in("photo.xyz"), quadrants(8, 8));
  const struct {
    fs::path src;
    const char* text;
  } cases[] = {
      {in("scan.bmp"),
       "L'image « scan.bmp » n'a pas pu être importée : cette variante du format BMP n'est pas "
       "prise en charge. Enregistrez-la en PNG ou en JPEG dans un logiciel d'images, puis "
       "importez ce fichier. (run-length BMP pictures are not supported)"},
      {in("photo.xyz"),
       "L'image « photo.xyz » n'a pas pu être importée : l'extension « .xyz » ne désigne aucun "
       "format d'image pris en charge. Enregistrez-la en PNG ou en JPEG dans un logiciel "
       "d'images, puis importez ce fichier. (no picture format can be decoded from the "
       "extension \"xyz\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src.filename().string());
    auto done = copy_picture(c.src, out("picture.png"), true);
    ASSERT_FALSE(done);
    // The whole text is compared, not just its start: the advice to the user and the technical
    // detail in brackets are both part of what is tested.
    EXPECT_EQ(done.error().message, c.text);
    EXPECT_FALSE(fs::exists(out("picture.png")));
  }
}

// The source has to be found readable before anything is written to the temporary folder,
// whichever format its name announces.
TEST_F(picture_import, missing_sources_make_no_copies) {
  EXPECT_FALSE(copy_picture(in("missing.jpg"), out("a.jpg"), true));
  EXPECT_FALSE(fs::exists(private_folder() / "velmora_tmp.jpg"));
  EXPECT_FALSE(fs::exists(private_folder() / "velmora_tmp2.jpg"));
  EXPECT_FALSE(copy_picture(in("missing.png"), out("a.png"), true));
  EXPECT_FALSE(fs::exists(private_folder() / "velmora_tmp2.png"));
}

TEST_F(picture_import, plain_copy_prints_the_quoted_line_and_copies_bytes) {
  // Holds each character the printed line must escape: a quote, a tab and a backslash. It also has
  // no extension, which the plain copy accepts although the import declines it.
  const fs::path src = in("no \"extension\"\tat\\all");
  write_png(src, quadrants(8, 8));
  ::testing::internal::CaptureStdout();
  auto done = copy_picture(src, out("copy"), false);
  // Fetched before the checks, so that the capture ends with this one call and holds its line
  // alone.
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_TRUE(*done);
  EXPECT_EQ(read_file(out("copy")), read_file(src));
  // In the printed line a quote becomes \", the tab becomes \t and a backslash is doubled, so that
  // the path can be read back without doubt.
  std::string expected = "Copy \"";
  expected += m_root.string();
  expected += "/no \\\"extension\\\"\\tat\\\\all\" to \"";
  expected += out("copy").string();
  expected += "\"\n";
  EXPECT_EQ(printed, expected);

  // The plain copy reports the system's own English text, unlike the French sentences of the
  // import.
  auto missing = copy_picture(in("missing"), out("other"), false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message.rfind("Error No such file or directory", 0), 0u);
}

TEST_F(picture_import, plain_copy_replaces_the_destination_whole_or_not_at_all) {
  write_png(in("a.png"), quadrants(8, 8));
  const auto original = read_file(in("a.png"));
  ::testing::internal::CaptureStdout();
  // A copy of a file onto itself keeps it.
  auto same = copy_picture(in("a.png"), in("a.png"), false);
  ASSERT_TRUE(same) << same.error().message;
  // Opening the destination for writing first would have emptied the source, as they are the same
  // file here.
  EXPECT_EQ(read_file(in("a.png")), original);
  // A copy that fails half-way (a folder cannot be read) keeps what was there.
  std::ofstream(out("kept.png")) << "the teacher's earlier picture";
  fs::create_directory(in("folder"));
  EXPECT_FALSE(copy_picture(in("folder"), out("kept.png"), false));
  const auto kept = read_file(out("kept.png"));
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "the teacher's earlier picture");
  // The copy has the permissions of the original.
  fs::permissions(in("a.png"), fs::perms(0640));
  ASSERT_TRUE(copy_picture(in("a.png"), out("kept.png"), false));
  EXPECT_EQ(read_file(out("kept.png")), original);
  EXPECT_EQ(fs::status(out("kept.png")).permissions(), fs::perms(0640));
  ::testing::internal::GetCapturedStdout();
  // Only kept.png may be there: the failed copy must have cleared away whatever it had begun.
  EXPECT_EQ(std::distance(fs::directory_iterator(m_root / "data"), fs::directory_iterator()), 1);
}

// The line announcing a copy belongs to the plain mode; the import must leave standard output
// empty.
TEST_F(picture_import, the_import_prints_nothing) {
  write_png(in("a.png"), quadrants(8, 8));
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(copy_picture(in("a.png"), out("a.png"), true));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// The working copies have fixed names, so each import reuses them. The two sources have swapped
// sides and therefore different bytes, which makes a stale copy visible.
TEST_F(picture_import, second_import_overwrites_both_copies) {
  write_png(in("first.png"), quadrants(40, 20));
  write_png(in("second.png"), quadrants(20, 40));
  ASSERT_TRUE(copy_picture(in("first.png"), out("1.png"), true));
  ASSERT_TRUE(copy_picture(in("second.png"), out("2.png"), true));
  EXPECT_EQ(read_file(private_folder() / "velmora_tmp.png"), read_file(in("second.png")));
  EXPECT_EQ(read_file(private_folder() / "velmora_tmp2.png"), read_file(in("second.png")));
}

TEST_F(picture_import, copies_live_in_a_private_folder_of_the_user) {
  write_png(in("a.png"), quadrants(8, 8));
  ASSERT_TRUE(copy_picture(in("a.png"), out("a.png"), true));
  struct stat info {};
  // lstat does not follow links, so a link to a folder would fail the directory check below.
  ASSERT_EQ(::lstat(private_folder().c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // The mask drops the file type bits and leaves the permissions: the owner alone may enter.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, ::geteuid());
  EXPECT_FALSE(fs::exists(m_root / "tmp" / "velmora_tmp.png"));
}

TEST_F(picture_import, refuses_a_planted_or_shared_folder_and_planted_links) {
  write_png(in("a.png"), quadrants(8, 8));
  // Someone made our folder's name a link to a folder of theirs.
  fs::create_directories(m_root / "elsewhere");
  // Must come before any import in this test, while the folder's name is still free.
  fs::create_directory_symlink(m_root / "elsewhere", private_folder());
  auto linked = copy_picture(in("a.png"), out("a.png"), true);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().message.rfind(
                "L'image « a.png » n'a pas pu être importée : sa copie de travail n'a pas pu être "
                "faite dans le dossier temporaire",
                0),
            0u)
      << linked.error().message;
  // The refusal has to come before the copy is written, or a file would appear behind the link.
  EXPECT_TRUE(fs::is_empty(m_root / "elsewhere"));
  // Removes the link itself and not the folder it leads to, which frees the name for the next
  // case.
  fs::remove(private_folder());

  // A folder that others may enter.
  fs::create_directory(private_folder());
  fs::permissions(private_folder(), fs::perms(0755));
  auto shared = copy_picture(in("a.png"), out("a.png"), true);
  ASSERT_FALSE(shared);
  EXPECT_NE(shared.error().message.find("open to other users"), std::string::npos);

  // A link planted under a copy's name is not followed.
  fs::permissions(private_folder(), fs::perms(0700));
  // The folder is back at 0700, so the refusal can only come from the link. Its target does not
  // exist: a write that followed the link would create it, which the last check would see.
  fs::create_symlink(in("victim"), private_folder() / "velmora_tmp.png");
  auto planted = copy_picture(in("a.png"), out("a.png"), true);
  ASSERT_FALSE(planted);
  EXPECT_FALSE(fs::exists(in("victim")));
}

// Whether some process waits for a lock on the file: /proc/locks lists each blocked
// request with "->", followed by the file's device and inode ("08:01:1234").
bool someone_waits_for_a_lock_on(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  // The colon before and the space after make the number match whole: inode 123 is not found in
  // ":1234 " or ":5123 ".
  const std::string inode = ":" + std::to_string(info.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
  }
  return false;
}

// Answers true as soon as a blocked request is listed and false after 30 seconds, so an import
// that never asks for the lock fails the test instead of hanging it.
bool wait_for_lock_waiter(const fs::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!someone_waits_for_a_lock_on(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a poll, not a wait for time
  }
  return true;
}

TEST_F(picture_import, waits_while_another_import_holds_the_copies) {
  write_png(in("a.png"), quadrants(8, 8));
  ASSERT_TRUE(copy_picture(in("a.png"), out("first.png"), true));  // makes the folder
  // The lock is on the folder itself, so it needs a descriptor of the folder, and the import above
  // must have made it first.
  const int folder = ::open(private_folder().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  // flock ties the lock to this opening of the folder, not to the process. The import opens the
  // folder for itself and so is blocked even though it runs in the same process.
  ASSERT_EQ(::flock(folder, LOCK_EX), 0);
  std::atomic<bool> finished = false;
  // The thread uses the test's locals by reference, so it has to be joined before they go out of
  // scope.
  std::thread other([&] {
    EXPECT_TRUE(copy_picture(in("a.png"), out("second.png"), true));
    finished = true;
  });
  // The other import is seen waiting for the lock (the kernel lists its request),
  // not merely slow to start.
  ASSERT_TRUE(wait_for_lock_waiter(private_folder())) << "no import waits for the lock";
  // Holds without a race, because the import is known to be blocked and the lock is still held
  // here.
  EXPECT_FALSE(finished);
  EXPECT_FALSE(fs::exists(out("second.png")));
  ::flock(folder, LOCK_UN);
  ::close(folder);
  // Comes after the unlock above: joining while the lock is held would wait for ever, since the
  // import could not go on.
  other.join();
  EXPECT_TRUE(finished);
  EXPECT_TRUE(fs::exists(out("second.png")));
}

}  // namespace
}  // namespace velmora::tests
