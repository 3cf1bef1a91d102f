// Extensions of paths and the quoted form of the "Copy" line.
#include "commands/picture/path_text.hpp"

#include <gtest/gtest.h>

namespace velmora::tests {
namespace {

using commands::picture::extension_of;

// Checks two text helpers against literal results: extension_of on full, relative and empty paths,
// and quoted on text with quotes, backslashes and control characters.
TEST(path_text, extensions) {
  const struct {
    const char* path;
    // A final dot gives an empty extension, while nullopt means there is none.
    std::optional<std::string> extension;
  } rows[] = {
      {"/photos/IMG_0001.JPG", "JPG"},
      {"/photos/a.b.jpeg", "jpeg"},
      {"/photos/ends.", ""},
      {"/photos/none", std::nullopt},
      {"/photos/.hidden", std::nullopt},
      {"/photos/.hidden.png", "png"},
      {"/a.dir/none", std::nullopt},
      {"relative.gif", "gif"},
      {"/photos/x.png/", "png"},
      {"/photos/..", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(extension_of(r.path), r.extension) << r.path;
}

TEST(path_text, quoted_form) {
  EXPECT_EQ(commands::picture::quoted("/a/b.jpg"), "\"/a/b.jpg\"");
  EXPECT_EQ(commands::picture::quoted("say \"hi\"\\"), "\"say \\\"hi\\\"\\\\\"");
  // The explicit length 11 keeps the text after the embedded zero byte.
  EXPECT_EQ(commands::picture::quoted(std::string("t\tr\rn\nz\0e\x1b\x7f", 11)),
            "\"t\\tr\\rn\\nz\\0e\\u{1b}\\u{7f}\"");
  // The bytes C2 85 are U+0085, one control character, escaped as a code point.
  EXPECT_EQ(commands::picture::quoted("\xC2\x85 école"), "\"\\u{85} école\"");
}

}  // namespace
}  // namespace velmora::tests
