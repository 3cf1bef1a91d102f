// Pictures as other programs write them (foreign_pictures.hpp says which), decoded
// pixel for pixel and imported whole.
#include "foreign_pictures.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands/picture/codecs.hpp"
#include "commands/picture/copy_picture.hpp"
#include "test_pictures.hpp"

namespace velmora::tests {
namespace {

namespace fs = std::filesystem;
using namespace commands::picture;

// The first pixel that differs, in words, or nothing when the pictures are equal.
std::string first_difference(const image& seen, const image& expected) {
  const layout& a = seen.shape;
  const layout& b = expected.shape;
  if (a.width != b.width || a.height != b.height || a.channels != b.channels || a.type != b.type) {
    std::ostringstream text;
    text << "layout " << a.width << " x " << a.height << " x " << int(a.channels) << ", expected "
         << b.width << " x " << b.height << " x " << int(b.channels);
    return text.str();
  }
  for (std::uint32_t y = 0; y < a.height; ++y) {
    for (std::uint32_t x = 0; x < a.width; ++x) {
      const std::uint8_t* p = seen.row(y) + x * a.channels;
      const std::uint8_t* q = expected.row(y) + x * a.channels;
      if (!std::equal(p, p + a.channels, q)) {
        std::ostringstream text;
        text << "pixel (" << x << ", " << y << ") is";
        for (int c = 0; c < a.channels; ++c) text << ' ' << int(p[c]);
        text << ", expected";
        for (int c = 0; c < b.channels; ++c) text << ' ' << int(q[c]);
        return text.str();
      }
    }
  }
  return "";
}

TEST(foreign_pictures, decode_to_the_pixels_they_hold) {
  for (const auto& picture : foreign_pictures()) {
    SCOPED_TRACE(picture.name);
    auto decoded = decode_whole(*format_for_extension(picture.extension), picture.file);
    if (!decoded) {
      ADD_FAILURE() << "refused: " << decoded.error().message;
      continue;
    }
    EXPECT_EQ(first_difference(*decoded, picture.expected), "");
  }
}

TEST(foreign_pictures, are_imported_whole) {
  char pattern[] = "/tmp/velmora-foreign-test-XXXXXX";
  const fs::path root = mkdtemp(pattern);
  setenv("TMPDIR", root.c_str(), 1);
  for (const auto& picture : foreign_pictures()) {
    SCOPED_TRACE(picture.name);
    const fs::path src = root / (picture.name + "." + picture.extension);
    std::ofstream(src, std::ios::binary)
        .write(reinterpret_cast<const char*>(picture.file.data()),
               std::streamsize(picture.file.size()));
    const fs::path dest = root / (picture.name + ".png");
    auto done = commands::copy_picture(src, dest, true);
    if (!done) {
      ADD_FAILURE() << "refused: " << done.error().message;
      continue;
    }
    auto saved = decode_whole(format::png, read_file(dest));
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(first_difference(*saved, picture.expected), "");
  }
  fs::remove_all(root);
}

// A GIF cut between two sub-blocks of its data lacks pixels as well as its
// terminator: it is refused as damaged, whatever is added at its end.
TEST(foreign_pictures, a_gif_cut_short_of_its_pixels_is_still_refused) {
  const auto all = foreign_pictures();
  const auto gif = std::find_if(all.begin(), all.end(),
                                [](const auto& p) { return p.name == "gif-full-code-table"; });
  ASSERT_NE(gif, all.end());
  // The screen, its 256 colours and the frame's head come first (791 bytes), then
  // the code size, then sub-blocks of 255 bytes.
  constexpr std::size_t first_block = 6 + 7 + 3 * 256 + 10 + 1;
  ASSERT_EQ(gif->file[first_block], 255);
  for (const bool with_trailer : {false, true}) {
    SCOPED_TRACE(with_trailer ? "with its trailer" : "without");
    std::vector<std::uint8_t> cut(gif->file.begin(), gif->file.begin() + first_block + 3 * 256);
    if (with_trailer) cut.push_back(';');
    auto decoded = decode_whole(format::gif, cut);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(refusal_of(decoded.error()), refusal::damaged) << decoded.error().message;
  }
}

// A BMP whose pixel offset points into its palette is read from the palette's
// end (foreign_pictures.cpp); cut by one byte, it no longer holds its rows there,
// and reading them from the offset would show the palette as pixels: refused.
TEST(foreign_pictures, a_bmp_whose_rows_would_start_inside_its_palette_is_refused) {
  const auto all = foreign_pictures();
  const auto bmp = std::find_if(all.begin(), all.end(), [](const auto& p) {
    return p.name == "bmp-pal8-offset-inside-palette";
  });
  ASSERT_NE(bmp, all.end());
  const std::vector<std::uint8_t> cut(bmp->file.begin(), bmp->file.end() - 1);
  auto decoded = decode_whole(format::bmp, cut);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(refusal_of(decoded.error()), refusal::damaged) << decoded.error().message;
}

}  // namespace
}  // namespace velmora::tests
