/*
 * Turns the bytes of a body into UTF-8 text without ever reporting a failure: whatever cannot be
 * decoded becomes U+FFFD. decode_body takes a label from the Content-Type, looks it up in a static
 * table and hands the row to decode_text, which lets a byte-order mark overrule it. UTF-8, UTF-16
 * and x-user-defined are decoded by hand here, and the other encodings, save the replacement one,
 * go through iconv. Missing, unparsable and unknown charsets all end in UTF-8. The label index is
 * the one shared state; it is built on first use and only read afterwards.
 */
#include "commands/http/text_decoding.hpp"

#include <glib.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/encoding.hpp"

namespace velmora::http {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// Labels must be in lower case, because the lookup lowers its key and not the table, and separated
// by exactly one blank, because label_index would take a second blank for an empty label.
struct encoding_labels {
  text_encoding encoding;
  // The labels of the standard's table, separated by blanks.
  std::string_view labels;
};

// The WHATWG label table. GBK is decoded as gb18030 (the standard uses one
// decoder for both); Shift_JIS and EUC-KR are the Windows code pages the
// standard describes under those names.
constexpr encoding_labels label_table[] = {
    {{"UTF-8", "", false},
     "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8"},
    {{"IBM866", "IBM866", true}, "866 cp866 csibm866 ibm866"},
    {{"ISO-8859-2", "ISO-8859-2", true},
     "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 latin2"},
    {{"ISO-8859-3", "ISO-8859-3", true},
     "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 latin3"},
    {{"ISO-8859-4", "ISO-8859-4", true},
     "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 latin4"},
    {{"ISO-8859-5", "ISO-8859-5", true},
     "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 "
     "iso_8859-5:1988"},
    {{"ISO-8859-6", "ISO-8859-6", true},
     "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 iso-8859-6-e "
     "iso-8859-6-i iso-ir-127 iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987"},
    {{"ISO-8859-7", "ISO-8859-7", true},
     "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 iso88597 "
     "iso_8859-7 iso_8859-7:1987 sun_eu_greek"},
    {{"ISO-8859-8", "ISO-8859-8", true},
     "csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 iso8859-8 iso88598 "
     "iso_8859-8 iso_8859-8:1988 visual"},
    {{"ISO-8859-8-I", "ISO-8859-8", true}, "csiso88598i iso-8859-8-i logical"},
    {{"ISO-8859-10", "ISO-8859-10", true},
     "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6"},
    {{"ISO-8859-13", "ISO-8859-13", true}, "iso-8859-13 iso8859-13 iso885913"},
    {{"ISO-8859-14", "ISO-8859-14", true}, "iso-8859-14 iso8859-14 iso885914"},
    {{"ISO-8859-15", "ISO-8859-15", true},
     "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9"},
    {{"ISO-8859-16", "ISO-8859-16", true}, "iso-8859-16"},
    {{"KOI8-R", "KOI8-R", true}, "cskoi8r koi koi8 koi8-r koi8_r"},
    {{"KOI8-U", "KOI8-U", true}, "koi8-ru koi8-u"},
    {{"macintosh", "MACINTOSH", true}, "csmacintosh mac macintosh x-mac-roman"},
    {{"windows-874", "WINDOWS-874", true},
     "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874"},
    {{"windows-1250", "WINDOWS-1250", true}, "cp1250 windows-1250 x-cp1250"},
    {{"windows-1251", "WINDOWS-1251", true}, "cp1251 windows-1251 x-cp1251"},
    {{"windows-1252", "WINDOWS-1252", true},
     "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 "
     "iso88591 iso_8859-1 iso_8859-1:1987 l1 latin1 us-ascii windows-1252 x-cp1252"},
    {{"windows-1253", "WINDOWS-1253", true}, "cp1253 windows-1253 x-cp1253"},
    {{"windows-1254", "WINDOWS-1254", true},
     "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 iso_8859-9:1989 l5 "
     "latin5 windows-1254 x-cp1254"},
    {{"windows-1255", "WINDOWS-1255", true}, "cp1255 windows-1255 x-cp1255"},
    {{"windows-1256", "WINDOWS-1256", true}, "cp1256 windows-1256 x-cp1256"},
    {{"windows-1257", "WINDOWS-1257", true}, "cp1257 windows-1257 x-cp1257"},
    {{"windows-1258", "WINDOWS-1258", true}, "cp1258 windows-1258 x-cp1258"},
    {{"x-mac-cyrillic", "MAC-CYRILLIC", true}, "x-mac-cyrillic x-mac-ukrainian"},
    {{"GBK", "GB18030", false},
     "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk"},
    {{"gb18030", "GB18030", false}, "gb18030"},
    {{"Big5", "BIG5-HKSCS", false}, "big5 big5-hkscs cn-big5 csbig5 x-x-big5"},
    {{"EUC-JP", "EUC-JP", false}, "cseucpkdfmtjapanese euc-jp x-euc-jp"},
    {{"ISO-2022-JP", "ISO-2022-JP", false}, "csiso2022jp iso-2022-jp"},
    {{"Shift_JIS", "CP932", false},
     "csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis"},
    {{"EUC-KR", "CP949", false},
     "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 "
     "ksc_5601 windows-949"},
    {{"replacement", "", false},
     "csiso2022kr hz-gb-2312 iso-2022-cn iso-2022-cn-ext iso-2022-kr replacement"},
    {{"UTF-16BE", "", false}, "unicodefffe utf-16be"},
    {{"UTF-16LE", "", false},
     "csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le"},
    {{"x-user-defined", "", false}, "x-user-defined"},
};

// Matches the exact spelling of the table. An unknown name gives the first row, so UTF-8 has to
// stay first.
const text_encoding& named(std::string_view name) {
  for (const auto& entry : label_table) {
    if (entry.encoding.name == name) return entry.encoding;
  }
  return label_table[0].encoding;
}

// Keys are views into the table's literals and values point at its rows; both live as long as the
// process, so nothing dangles. The static's initialisation is thread-safe.
const std::unordered_map<std::string_view, const text_encoding*>& label_index() {
  static const auto index = [] {
    std::unordered_map<std::string_view, const text_encoding*> map;
    for (const auto& entry : label_table) {
      std::string_view rest = entry.labels;
      while (!rest.empty()) {
        std::size_t end = rest.find(' ');
        // For the last label `end` is npos and substr takes all that remains. emplace keeps the
        // earlier row if a label occurs twice.
        map.emplace(rest.substr(0, end), &entry.encoding);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
      }
    }
    return map;
  }();
  return index;
}

bool is_ascii_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Writes one code point as UTF-8 without checking it: callers must pass no surrogate and nothing
// above 0x10FFFF. U+20AC, for instance, takes the three-byte branch and gives E2 82 AC.
void append_code_point(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The standard's UTF-8 decoder: a malformed sequence gives one U+FFFD for
// its longest valid prefix, and the byte that broke it is read again.
// core::utf8_sanitize differs: it gives one U+FFFD for every byte that does
// not start a whole sequence, so "\xE2\x82" becomes two U+FFFD there and one
// here. A fetched body is decoded the web's way, as a browser would show it;
// file contents and names keep the shell's own rule.
std::string decode_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::uint32_t cp = 0;
  int needed = 0, seen = 0;
  // The range allowed for the next continuation byte. Some lead bytes narrow it for the second
  // byte alone; afterwards it must return to 0x80 to 0xBF.
  unsigned lower = 0x80, upper = 0xBF;
  for (std::size_t i = 0; i < bytes.size();) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (needed == 0) {
      ++i;
      if (b < 0x80) {
        out += static_cast<char>(b);
      } else if (b >= 0xC2 && b <= 0xDF) {
        // C0 and C1 are missing from this range because they could only start overlong forms of
        // ASCII.
        needed = 1;
        cp = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        // After E0 a second byte below A0 would be an overlong form; after ED one above 9F would
        // give a surrogate.
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
        needed = 2;
        cp = b & 0x0F;
      } else if (b >= 0xF0 && b <= 0xF4) {
        // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
        // U+10FFFF.
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
        needed = 3;
        cp = b & 0x07;
      } else {
        out += replacement_character;
      }
      continue;
    }
    if (b < lower || b > upper) {
      // The sequence is broken; this byte starts afresh.
      cp = 0;
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      out += replacement_character;
      // `i` has not moved, so the next pass reads the same byte as a first byte: E2 82 41 gives
      // one U+FFFD and then "A". As `needed` is now 0, that pass does advance and the loop cannot
      // hang.
      continue;
    }
    ++i;
    lower = 0x80;
    upper = 0xBF;
    // For E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC, six bits at a time.
    cp = (cp << 6) | (b & 0x3F);
    if (++seen == needed) {
      append_code_point(out, cp);
      cp = 0;
      needed = seen = 0;
    }
  }
  // The body ended inside a sequence; however many of its bytes were read, they give one U+FFFD.
  if (needed != 0) out += replacement_character;
  return out;
}

std::string decode_utf16(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  // Zero means that no lead surrogate is waiting, which is unambiguous because a real one is at
  // least 0xD800.
  std::uint32_t lead = 0;
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    auto b0 = static_cast<unsigned char>(bytes[i]);
    auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    std::uint32_t unit = big_endian ? (b0 << 8 | b1) : (b1 << 8 | b0);
    if (lead != 0) {
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        append_code_point(out, 0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00));
        lead = 0;
        continue;
      }
      // The waiting lead has no partner. It is replaced alone, and the current unit goes on to the
      // tests below, where it may itself be a new lead.
      out += replacement_character;
      lead = 0;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += replacement_character;
    } else {
      append_code_point(out, unit);
    }
  }
  // A lone lead surrogate or an odd byte at the end.
  if (lead != 0 || i < bytes.size()) out += replacement_character;
  // A waiting lead followed by an odd byte gives one U+FFFD for both.
  return out;
}

std::string decode_user_defined(std::string_view bytes) {
  std::string out;
  // The upper half moves into the private use area: 0x80 becomes U+F780 and 0xFF becomes U+F7FF.
  for (unsigned char b : bytes) append_code_point(out, b < 0x80 ? b : 0xF780 + (b - 0x80));
  return out;
}

// Decodes through iconv, one U+FFFD for every byte it cannot take. In the
// single-byte tables the standard gives the C1 control of the same value to
// the positions of 0x80 to 0x9F that iconv leaves empty.
std::string decode_with_iconv(std::string_view bytes, const text_encoding& encoding) {
  // g_iconv_open needs a terminated string, which a view does not promise.
  std::string iconv_name(encoding.iconv_name);
  GIConv cd = g_iconv_open("UTF-8", iconv_name.c_str());
  // An encoding that this system's iconv does not know is read as UTF-8 rather than failing the
  // fetch.
  if (cd == reinterpret_cast<GIConv>(-1)) return decode_utf8(bytes);
  std::string out;
  out.reserve(bytes.size() * 2);
  char buffer[4096];
  auto* in = const_cast<gchar*>(bytes.data());
  gsize in_left = bytes.size();
  while (in_left > 0) {
    gchar* write = buffer;
    gsize out_left = sizeof buffer;
    gsize done = g_iconv(cd, &in, &in_left, &write, &out_left);
    // errno is saved before the append, which may allocate and overwrite it.
    const int failure = done == static_cast<gsize>(-1) ? errno : 0;
    // iconv moves its pointers even when it stops on an error, so what it converted up to there is
    // kept before the failure is handled.
    out.append(buffer, static_cast<std::size_t>(write - buffer));
    if (failure == 0) break;
    // Only the buffer was full; the next pass continues from where `in` now stands.
    if (failure == E2BIG) continue;
    auto b = static_cast<unsigned char>(*in);
    // Where iconv has no character for 0x81 in a single-byte table, the text gets U+0081. In a
    // multi-byte encoding such a byte may belong to a longer sequence, so it gets U+FFFD.
    if (failure == EILSEQ && encoding.single_byte && b >= 0x80 && b <= 0x9F) {
      append_code_point(out, b);
    } else {
      out += replacement_character;
    }
    if (failure == EINVAL) break;  // a sequence cut short by the end of the body
    // Skips a single byte, so that the bytes after it are tried again as the start of a character.
    ++in;
    --in_left;
  }
  // A stateful encoding (ISO-2022-JP) may still owe its final shift.
  gchar* write = buffer;
  gsize out_left = sizeof buffer;
  // Null input makes iconv write out what its state still holds and return to the initial state.
  g_iconv(cd, nullptr, nullptr, &write, &out_left);
  out.append(buffer, static_cast<std::size_t>(write - buffer));
  g_iconv_close(cd);
  return out;
}

bool is_token_char(char c) {
  static constexpr std::string_view specials = "()<>@,;:\\\"/[]?={} \t";
  // Bytes from 0x80 up fail whether char is signed (negative) or unsigned (above 0x7F).
  return c > 0x20 && c < 0x7F && specials.find(c) == std::string_view::npos;
}

// Parses "type/subtype *(; name=value)" and answers the charset value, an
// empty optional when the value does not parse or has no charset.
std::optional<std::string> parse_charset(std::string_view value) {
  std::size_t i = 0;
  auto skip_blanks = [&] {
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
  };
  // May return an empty view without moving `i`; the callers treat that as a syntax error.
  auto token = [&] {
    std::size_t start = i;
    while (i < value.size() && is_token_char(value[i])) ++i;
    return value.substr(start, i - start);
  };
  skip_blanks();
  if (token().empty() || i >= value.size() || value[i] != '/') return std::nullopt;
  ++i;
  if (token().empty()) return std::nullopt;
  // A charset found early is still lost if a later parameter is malformed: "text/plain;
  // charset=latin1; x" gives an empty optional, because "x" has no "=".
  std::optional<std::string> charset;
  for (;;) {
    skip_blanks();
    if (i == value.size()) return charset;
    if (value[i] != ';') return std::nullopt;
    ++i;
    skip_blanks();
    // A semicolon with nothing after it is accepted.
    if (i == value.size()) return charset;
    std::string_view name = token();
    // No blanks are skipped around "=", so "charset = utf-8" does not parse.
    if (name.empty() || i >= value.size() || value[i] != '=') return std::nullopt;
    ++i;
    std::string parameter;
    if (i < value.size() && value[i] == '"') {
      ++i;
      bool closed = false;
      while (i < value.size()) {
        char c = value[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        // A backslash makes the next character literal, so an escaped quote does not close the
        // value.
        if (c == '\\' && i < value.size()) c = value[i++];
        parameter += c;
      }
      if (!closed) return std::nullopt;
    } else {
      parameter = token();
      if (parameter.empty()) return std::nullopt;
    }
    // The first charset wins, and its value keeps its case; encoding_for_label lowers it later.
    if (core::ascii_lower(name) == "charset" && !charset) charset = parameter;
  }
}

}  // namespace

// Blanks around the label and its case do not matter: " Latin1 " finds windows-1252. The result
// points into the static table, or is null for an unknown label.
const text_encoding* encoding_for_label(std::string_view label) {
  while (!label.empty() && is_ascii_whitespace(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_ascii_whitespace(label.back())) label.remove_suffix(1);
  const std::string key = core::ascii_lower(label);
  const auto& index = label_index();
  auto it = index.find(key);
  return it == index.end() ? nullptr : it->second;
}

std::string charset_label(const std::optional<std::string>& content_type) {
  if (!content_type) return "utf-8";
  for (unsigned char c : *content_type) {
    // One control or non-ASCII byte discards the whole header value, even if a charset could be
    // read from it.
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return "utf-8";
  }
  return parse_charset(*content_type).value_or("utf-8");
}

std::string decode_text(std::string_view bytes, const text_encoding& encoding) {
  const text_encoding* chosen = &encoding;
  // substr clamps to the length, so a body shorter than the mark compares unequal instead of
  // throwing. The mark is removed and does not reach the text.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    chosen = &named("UTF-8");
    bytes.remove_prefix(3);
  } else if (bytes.substr(0, 2) == "\xFF\xFE") {
    chosen = &named("UTF-16LE");
    bytes.remove_prefix(2);
  } else if (bytes.substr(0, 2) == "\xFE\xFF") {
    chosen = &named("UTF-16BE");
    bytes.remove_prefix(2);
  }
  const std::string_view name = chosen->name;
  if (name == "UTF-8") return decode_utf8(bytes);
  if (name == "UTF-16LE") return decode_utf16(bytes, false);
  if (name == "UTF-16BE") return decode_utf16(bytes, true);
  if (name == "x-user-defined") return decode_user_defined(bytes);
  // The replacement encoding stands for encodings that are unsafe to
  // decode: any content at all becomes one U+FFFD.
  if (name == "replacement") return bytes.empty() ? "" : std::string(replacement_character);
  // A table row whose name is not tested above ends here and therefore needs a name that iconv
  // knows.
  return decode_with_iconv(bytes, *chosen);
}

std::string decode_body(std::string_view bytes, const std::optional<std::string>& content_type) {
  const text_encoding* encoding = encoding_for_label(charset_label(content_type));
  // charset_label does not check that a label is known, so the null case is settled here.
  // "text/plain; charset=latin1" selects windows-1252, while an unknown charset is read as UTF-8.
  return decode_text(bytes, encoding ? *encoding : named("UTF-8"));
}

}  // namespace velmora::http
