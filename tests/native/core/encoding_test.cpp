/*
 * Pins down the text helpers by tables of inputs and known results: percent coding, ASCII lower
 * case, UTF-8 checking, and SHA-256 shown as hex and base64. They are plain functions with no
 * shared state, so the tests can run in any order.
 */
#include "core/encoding.hpp"

#include <gtest/gtest.h>

using namespace velmora::core;

TEST(percent_decode, decodes_utf8_and_replaces_invalid_sequences) {
  // Escapes become bytes that are then read as UTF-8: %C3%A9 joins into é, while a lone FF becomes
  // U+FFFD. A % without two hex digits after it stays as written.
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"/skills/ecrire%5Fprenom.jpg", "/skills/ecrire_prenom.jpg"},
      {"%C3%A9l%C3%A8ve", "élève"},
      {"%FF", "\xEF\xBF\xBD"},
      {"%zz%2", "%zz%2"},
      {"a%20b", "a b"},
  };
  for (auto c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

TEST(percent_encode, round_trips_a_whole_path) {
  std::string path = "/home/é lève/.x/a?b%c#d.png";
  std::string encoded = percent_encode(path);
  // Slashes are escaped too, so a whole path fits in one URL segment.
  EXPECT_EQ(encoded.find('/'), std::string::npos);
  EXPECT_EQ(percent_decode(encoded), path);
}

TEST(ascii_lower, lowers_ascii_letters_only) {
  EXPECT_EQ(ascii_lower("LLVMpipe (LLVM 15.0.6, 256 bits)"), "llvmpipe (llvm 15.0.6, 256 bits)");
  EXPECT_EQ(ascii_lower("IMAGE.JPG"), "image.jpg");
  EXPECT_EQ(ascii_lower("ÉLÈVE"), "ÉlÈve");  // other bytes kept as they are
}

TEST(is_valid_utf8, accepts_whole_sequences_only) {
  const struct {
    // A view with its length, since a C string would end at the NUL. Of the refused ones, ED A0 80
    // would be U+D800 and F4 90 80 80 would be U+110000.
    std::string_view bytes;
    bool valid;
  } cases[] = {
      {"école.jpg", true},
      {"\xF0\x9F\x98\x80", true},           // U+1F600
      {std::string_view("a\0b", 3), true},  // NUL is a character
      {"\xFF.jpg", false},
      {"\xC3", false},                  // cut short
      {"\xE2\x82", false},              // cut short
      {"\xC0\xAF", false},              // overlong
      {"\xE0\x80\xAF", false},          // overlong
      {"\xED\xA0\x80", false},          // surrogate
      {"\xF4\x90\x80\x80", false},      // beyond U+10FFFF
      {"\xF8\x88\x80\x80\x80", false},  // five bytes
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(sha256, matches_known_vectors) {
  auto hex = [](std::string_view s) {
    auto d = sha256(s);
    return hex_upper(d.data(), d.size());
  };
  EXPECT_EQ(hex(""), "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
  EXPECT_EQ(hex("abc"), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  auto empty = sha256("");
  // 32 bytes make ten groups of three and two left over, hence 44 characters with one = at the
  // end.
  EXPECT_EQ(base64(empty.data(), empty.size()), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
}
