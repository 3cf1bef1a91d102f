/*
 * Turns a requested page URL into a response built from the asset table. The URL is reduced to a
 * decoded relative path, the path is matched to a table key, and the asset's bytes go out with a
 * MIME type and headers. Later steps work from the key found, not from the URL, so a page reached
 * without its extension is still typed and given its policy as HTML. The functions keep no state
 * between calls.
 */
#include "shell/page_protocol.hpp"

#include <gio/gio.h>

#include <array>

#include "core/encoding.hpp"
#include "core/gobject_ptr.hpp"
#include "shell/csp.hpp"

namespace velmora::shell {
namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  // The size test must come first: with a longer suffix the subtraction would wrap round and
  // substr would throw.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

bool is_our_page(std::string_view uri) {
  // The character after the origin must be "/", so a longer host name that merely begins with ours
  // is refused.
  return uri == page_origin || (uri.substr(0, page_origin.size()) == page_origin &&
                                uri.size() > page_origin.size() && uri[page_origin.size()] == '/');
}

std::string page_path_for_url(std::string_view url, std::string_view origin) {
  std::size_t cut = url.find_first_of("?#");
  if (cut != std::string_view::npos) url = url.substr(0, cut);
  std::string_view path;
  if (url.substr(0, origin.size()) == origin) path = url.substr(origin.size());
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // Decoding comes after the cut, so an escaped "?" (%3F) stays part of the name: "/a%3Fb/?x=1"
  // gives "a?b".
  std::string decoded = core::percent_decode(path);
  if (decoded.empty()) return "index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

std::string resolve_page_key(const asset_table& table, std::string_view path) {
  const std::string base = "/" + std::string(path);
  // Table keys begin with "/". For "docs/a" the order is "/docs/a", "/docs/a.html",
  // "/docs/a/index.html", "/index.html", so an unknown path gets the start page rather than an
  // error.
  for (const std::string& key :
       {base, base + ".html", base + "/index.html", std::string("/index.html")})
    if (table.find(key)) return key;
  return {};
}

std::string mime_type_for(std::string_view name, std::string_view content) {
  static const std::array<std::pair<std::string_view, std::string_view>, 18> table{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain"},
      {".map", "application/json"},
  }};
  std::string lowered = core::ascii_lower(name);
  for (const auto& [extension, mime] : table)
    if (ends_with(lowered, extension)) return std::string(mime);
  gboolean uncertain = FALSE;
  // Reached only for an extension outside the table; the guess is used even when GLib marks it
  // uncertain.
  gchar_ptr type(g_content_type_guess(std::string(name).c_str(),
                                      reinterpret_cast<const guchar*>(content.data()),
                                      content.size(), &uncertain));
  gchar_ptr mime(type ? g_content_type_get_mime_type(type.get()) : nullptr);
  return mime ? std::string(mime.get()) : "application/octet-stream";
}

protocol_response serve_page(const asset_table& table, const security_config& security,
                             std::string_view url, std::string_view origin) {
  protocol_response response;
  std::string key = resolve_page_key(table, page_path_for_url(url, origin));
  // An empty key means that even the start page is missing; a failed read of a found key ends in
  // the same 500 reply.
  auto bytes = key.empty() ? result<std::string>(fail("asset not found: " + std::string(url)))
                           : table.get(key);
  if (!bytes) {
    response.status = 500;
    response.mime = "text/plain";
    response.body = bytes.error().message;
    return response;
  }
  response.body = std::move(*bytes);
  // Reads the body from the response, since `bytes` has just been moved from.
  response.mime = mime_type_for(key, response.body);
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
  if (ends_with(key, ".html") && !security.csp.empty()) {
    auto digests = security.add_asset_digests ? table.digests_for(key) : std::vector<std::string>{};
    response.headers.emplace_back("Content-Security-Policy",
                                  policy_header(page_policy(security.csp, digests)));
  }
  return response;
}

}  // namespace velmora::shell
