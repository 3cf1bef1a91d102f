/*
 * Checks that script elements are told apart by their whole tag name in either case, that one with
 * no text still counts, and how a digest source is written.
 */
#include "tools/script_digests.hpp"

#include <gtest/gtest.h>

using namespace velmora::tools;

TEST(script_digests, one_per_script_element_over_its_text) {
  auto texts = script_element_texts(
      "<html><head><script type=\"module\" crossorigin src=\"/a.js\"></script>"
      "<SCRIPT>alert(1)</SCRIPT><scripts>no</scripts></head></html>");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "");
  EXPECT_EQ(texts[1], "alert(1)");
  EXPECT_EQ(digest_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}
