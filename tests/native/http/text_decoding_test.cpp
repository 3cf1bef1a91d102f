/*
 * Checks how the bytes of an HTTP reply become UTF-8 text: a label is resolved to an encoding, a
 * label is drawn from a content type, and a body is decoded with both steps applied. The first
 * three tests each walk a table of cases; the last hands the decoder an encoding it has looked up
 * itself. Expected texts are spelled as UTF-8 bytes, so a row shows exactly what comes out.
 */
#include "commands/http/text_decoding.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using velmora::http::charset_label;
using velmora::http::decode_body;
using velmora::http::decode_text;
using velmora::http::encoding_for_label;

// Labels match in any case and with blanks around them trimmed, so " UTF8\t" is found, but nothing
// inside them is forgiven: "latin-1" and "utf 8" give nullptr. Several labels share one encoding,
// which is why "us-ascii" answers windows-1252.
TEST(text_decoding, labels_name_the_standard_encodings) {
  struct {
    const char* label;
    const char* encoding;  // nullptr: not a label of the table
  } cases[] = {
      {"utf-8", "UTF-8"},
      {" UTF8\t", "UTF-8"},
      {"ISO-8859-1", "windows-1252"},
      {"latin1", "windows-1252"},
      {"us-ascii", "windows-1252"},
      {"iso-8859-9", "windows-1254"},
      {"utf-16", "UTF-16LE"},
      {"unicodeFFFE", "UTF-16BE"},
      {"sjis", "Shift_JIS"},
      {"gb2312", "GBK"},
      {"ks_c_5601-1987", "EUC-KR"},
      {"iso-2022-kr", "replacement"},
      {"koi8", "KOI8-R"},
      {"x-mac-ukrainian", "x-mac-cyrillic"},
      {"tis-620", "windows-874"},
      {"logical", "ISO-8859-8-I"},
      {"x-user-defined", "x-user-defined"},
      {"utf-7", nullptr},
      {"latin-1", nullptr},
      {"", nullptr},
      {"utf 8", nullptr},
  };
  for (const auto& c : cases) {
    const auto* found = encoding_for_label(c.label);
    if (!c.encoding) {
      EXPECT_EQ(found, nullptr) << c.label;
    } else {
      // Must be an ASSERT, since the next check reads through the pointer.
      ASSERT_NE(found, nullptr) << c.label;
      EXPECT_EQ(found->name, c.encoding) << c.label;
    }
  }
}

// A field that is absent, lacks a type or a subtype, or leaves its quote open falls back to
// "utf-8". Where charset is given twice the first wins, and the label keeps the case it was sent
// in.
TEST(text_decoding, the_charset_comes_from_a_visible_ascii_media_type) {
  struct {
    std::optional<std::string> field;
    const char* label;
  } cases[] = {
      {std::nullopt, "utf-8"},
      {"text/plain", "utf-8"},
      {"text/plain; charset=ISO-8859-1", "ISO-8859-1"},
      {"text/plain;CHARSET=\"koi8-r\"", "koi8-r"},
      {"text/plain; format=flowed; Charset=latin2", "latin2"},
      {"text/plain; charset=a; charset=b", "a"},
      {"text/plain\t;\tcharset=windows-1251 ", "windows-1251"},
      {"text/plain; charset=\xC3\xA9", "utf-8"},  // a byte above 0x7E: the field is ignored
      {"text/plain; charset", "utf-8"},
      {"text; charset=latin1", "utf-8"},
      {"/plain; charset=latin1", "utf-8"},
      {"text/plain; charset=\"latin1", "utf-8"},
  };
  for (const auto& c : cases) EXPECT_EQ(charset_label(c.field), c.label) << c.field.value_or("-");
}

TEST(text_decoding, bodies_decode_as_the_standard_does) {
  struct {
    const char* what;
    std::optional<std::string> content_type;
    // Bytes holding a NUL are built with an explicit length, or the string would end there.
    // Literals are split after an escape because "\xFFb" would read the b as another hex digit.
    std::string bytes;
    std::string text;
  } cases[] = {
      {"utf-8 as sent", "text/plain", "1.2.6\n", "1.2.6\n"},
      {"latin1 names windows-1252", "text/plain; charset=ISO-8859-1", "caf\xE9", "caf\xC3\xA9"},
      {"windows-1252 euro and C1 hole", "text/plain; charset=latin1", "\x80\x81",
       "\xE2\x82\xAC\xC2\x81"},
      {"unknown label is utf-8", "text/plain; charset=klingon", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"no field, utf-8 BOM dropped", std::nullopt,
       "\xEF\xBB\xBF"
       "a",
       "a"},
      {"UTF-16LE BOM beats the label", "text/plain; charset=utf-8",
       std::string("\xFF\xFE"
                   "a\0",
                   4),
       "a"},
      {"UTF-16BE BOM beats latin1", "text/plain; charset=latin1",
       std::string("\xFE\xFF\0"
                   "a",
                   4),
       "a"},
      {"invalid byte", std::nullopt,
       "a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"truncated sequence is one replacement", std::nullopt,
       "\xE2\x82"
       "A",
       "\xEF\xBF\xBD"
       "A"},
      {"sequence cut by the end", std::nullopt, "a\xF0\x9F\x98", "a\xEF\xBF\xBD"},
      {"surrogate encoded in utf-8", std::nullopt, "\xED\xA0\x80",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"utf-16 lone surrogate and odd byte", "text/plain; charset=utf-16le",
       std::string("\x00\xD8"
                   "a\0"
                   "b",
                   5),
       "\xEF\xBF\xBD"
       "a\xEF\xBF\xBD"},
      {"utf-16 pair", "text/plain; charset=utf-16le", std::string("\x3D\xD8\x00\xDE", 4),
       "\xF0\x9F\x98\x80"},
      {"shift_jis", "text/plain; charset=shift_jis", "\x82\xA0", "\xE3\x81\x82"},
      {"shift_jis broken pair keeps the ascii byte", "text/plain; charset=sjis",
       "\x82"
       "A",
       "\xEF\xBF\xBD"
       "A"},
      {"koi8-r", "text/plain; charset=koi8-r", "\xC1", "\xD0\xB0"},
      {"replacement encoding", "text/plain; charset=iso-2022-kr", "abc", "\xEF\xBF\xBD"},
      {"replacement of nothing", "text/plain; charset=iso-2022-kr", "", ""},
      {"x-user-defined", "text/plain; charset=x-user-defined", "a\x80", "a\xEF\x9E\x80"},
      {"empty", std::nullopt, "", ""},
  };
  // In UTF-8, E2 82 before "A" is one unfinished sequence and gives one U+FFFD, whereas ED cannot
  // be followed by A0, so ED A0 80 gives three.
  for (const auto& c : cases) EXPECT_EQ(decode_body(c.bytes, c.content_type), c.text) << c.what;
}

// In windows-1252 these bytes are printable characters, so an empty result shows that the mark
// both overrides the encoding passed in and is dropped.
TEST(text_decoding, a_bom_alone_decodes_to_nothing) {
  const auto* latin = encoding_for_label("latin1");
  ASSERT_NE(latin, nullptr);
  EXPECT_EQ(decode_text("\xEF\xBB\xBF", *latin), "");
  EXPECT_EQ(decode_text("\xFF\xFE", *latin), "");
}
