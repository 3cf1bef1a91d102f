// Turning a response body into text the way a browser does: the charset of
// the Content-Type field names the encoding through the WHATWG label table, a
// byte-order mark overrides it, and bytes that do not fit become U+FFFD.
// Decoding never fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::http {

// The encodings of the WHATWG Encoding Standard, by their standard names
// ("UTF-8", "windows-1252", "Shift_JIS", ...).
struct text_encoding {
  std::string_view name;
  // The name GLib's iconv knows it by; empty for the encodings decoded here
  // without iconv (UTF-8, UTF-16, replacement, x-user-defined).
  std::string_view iconv_name;
  bool single_byte;
};

// The encoding a label names, matched without regard to ASCII case after
// leading and trailing ASCII whitespace is removed; nullptr for a label the
// standard does not list.
const text_encoding* encoding_for_label(std::string_view label);

// The charset label of a Content-Type value: the value of its "charset"
// parameter (name in any case) when the field is visible ASCII and parses as
// a media type; "utf-8" in every other case, including no field at all.
std::string charset_label(const std::optional<std::string>& content_type);

// Decodes with the standard's decode algorithm: a leading EF BB BF, FF FE
// or FE FF chooses UTF-8, UTF-16LE or UTF-16BE whatever `encoding` says and
// is dropped; malformed sequences become U+FFFD. The result is UTF-8.
std::string decode_text(std::string_view bytes, const text_encoding& encoding);

// The body of a response as text: charset_label, then the label's encoding
// (UTF-8 for an unknown label), then decode_text.
std::string decode_body(std::string_view bytes, const std::optional<std::string>& content_type);

}  // namespace velmora::http
