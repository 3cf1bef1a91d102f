// Content-security digests of the page's scripts, computed when the program
// is built.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::tools {

// "'sha256-<base64 of the SHA-256 of text>'".
std::string digest_source(std::string_view text);

// The text content of every <script> element of an HTML document, in order,
// empty for an element that only loads a file.
std::vector<std::string> script_element_texts(std::string_view html);

}  // namespace velmora::tools
