// Small text encodings shared by the page protocol, the asset protocol, the
// commands and the build-time asset tool.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::core {

// Decodes %XX escapes; the result is taken as UTF-8 and invalid sequences
// become U+FFFD, as a browser's decoder would do.
std::string percent_decode(std::string_view text);

// Escapes every byte outside the URL-unreserved set, "/" included, so that a
// whole path fits in one URL segment.
std::string percent_encode(std::string_view text);

// The text with A-Z turned to a-z and every other byte kept, whatever the
// locale (names of protocols, renderers, extensions).
std::string ascii_lower(std::string_view text);

// Replaces invalid UTF-8 sequences by U+FFFD.
std::string utf8_sanitize(std::string_view bytes);

// True when the bytes are UTF-8 as a whole: no overlong form, surrogate,
// value beyond U+10FFFF or cut sequence. A NUL byte is valid.
bool is_valid_utf8(std::string_view bytes);

std::array<std::uint8_t, 32> sha256(std::string_view bytes);
std::string base64(const std::uint8_t* data, std::size_t size);
std::string hex_upper(const std::uint8_t* data, std::size_t size);

}  // namespace velmora::core
