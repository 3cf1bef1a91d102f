/*
 * Finds script texts by plain searching, without an HTML parser, and formats a text's hash as a
 * quoted Content-Security-Policy source.
 */
#include "tools/script_digests.hpp"

#include <cctype>

#include "core/encoding.hpp"

namespace velmora::tools {

std::string digest_source(std::string_view text) {
  auto digest = core::sha256(text);
  return "'sha256-" + core::base64(digest.data(), digest.size()) + "'";
}

std::vector<std::string> script_element_texts(std::string_view html) {
  // Tags are found in any letter case here, but texts are cut from html by the same offsets, so
  // lowering must keep the length.
  const std::string lowered = core::ascii_lower(html);
  std::vector<std::string> texts;
  std::size_t at = 0;
  while ((at = lowered.find("<script", at)) != std::string::npos) {
    char next = at + 7 < lowered.size() ? lowered[at + 7] : '\0';
    // The tag name must end here, so a longer name such as "scripts" is passed over.
    if (!(next == '>' || std::isspace(static_cast<unsigned char>(next)) || next == '/')) {
      at += 7;
      continue;
    }
    std::size_t open_end = lowered.find('>', at);
    if (open_end == std::string::npos) break;
    std::size_t close = lowered.find("</script", open_end + 1);
    if (close == std::string::npos) close = lowered.size();
    texts.emplace_back(html.substr(open_end + 1, close - open_end - 1));
    at = close;
  }
  return texts;
}

}  // namespace velmora::tools
