/*
 * Checks how a page URL becomes a response: the URL gives a path, the path a key in a table of
 * Brotli-compressed assets, and the key a body, a MIME type and, for HTML, a content security
 * policy. The table is a small fixture that also carries the script digests the policy must list.
 * The policy builder and the MIME lookup are then tested by themselves.
 */
#include "shell/page_protocol.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <map>

#include "shell/csp.hpp"

using namespace velmora::shell;
using namespace std::string_view_literals;

namespace {

// size goes in as the room available and comes back as the number of bytes written, so the final
// resize cuts the unused end off.
std::string compress(std::string_view data) {
  size_t size = BrotliEncoderMaxCompressedSize(data.size()) + 64;
  std::string out(size, '\0');
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                        reinterpret_cast<const uint8_t*>(data.data()), &size,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// A small table shaped like the real one.
struct fixture_table {
  // Holds the compressed bytes that the entries of assets are given pointers into. It is filled
  // completely before the pointers are taken and must not change afterwards.
  std::map<std::string, std::string> packed;
  std::vector<embedded_asset> assets;
  std::vector<std::string_view> every_page{"'sha256-BUNDLE'"sv};
  std::vector<std::string_view> index_sources{"'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"sv};
  std::vector<page_digests> per_page;
  asset_table table;

  fixture_table() {
    for (auto [key, body] : std::initializer_list<std::pair<std::string, std::string>>{
             {"/assets/index-DHq_inEj.js", "console.log('bundle')"},
             {"/classroom.jpg", "JPEGDATA"},
             {"/index.html", "<!doctype html><div id=\"app\"></div>"},
             {"/skills/ecrire_prenom.jpg", "PRENOM"},
             {"/src-print/index.html", "<p>print</p>"}})
      packed[key] = compress(body);
    // A map is walked in key order, so the script under /assets/ comes first; the test for status
    // 500 relies on it being assets[0].
    for (auto& [key, bytes] : packed)
      assets.push_back({key, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
    per_page.push_back({"/index.html"sv, index_sources});
    table = {assets, every_page, per_page};
  }
};

// No script-src is set here, so the one seen in the page's header has to be created by the policy
// code.
security_config configured() {
  security_config s;
  s.csp = {{"default-src", {"'self'"}},
           {"img-src", {"'self'", "asset:", "https://asset.localhost"}},
           {"style-src", {"'self'", "'unsafe-inline'"}},
           {"connect-src", {"ipc:", "http://ipc.localhost"}}};
  return s;
}

// Gives the first header of that name, or an empty string when there is none; comparing with "" is
// how the tests say that a header was not sent.
std::string header(const protocol_response& r, const std::string& name) {
  for (auto& [n, v] : r.headers)
    if (n == name) return v;
  return {};
}

}  // namespace

TEST(page_protocol, url_to_key_lookup) {
  fixture_table f;
  // The query and fragment are dropped and "%5F" is decoded to "_". A folder gives its own
  // index.html, with or without the last slash. A path that matches nothing gives /index.html, so
  // the page's own routes load the application: "/classroom" does so although classroom.jpg
  // exists. A URL of another origin also gives /index.html, even when its path names an asset.
  struct {
    const char* url;
    const char* key;
  } cases[] = {
      {"velmora://localhost/", "/index.html"},
      {"velmora://localhost", "/index.html"},
      {"velmora://localhost/index.html", "/index.html"},
      {"velmora://localhost/assets/index-DHq_inEj.js?v=1#top", "/assets/index-DHq_inEj.js"},
      {"velmora://localhost/0c9f7f3e-1111-4aaa-8bbb-123456789abc/9e2b7c1d-2222-4ccc-9ddd-abcdefabcdef",
       "/index.html"},
      {"velmora://localhost/classroom", "/index.html"},
      {"velmora://localhost/classroom.jpg", "/classroom.jpg"},
      {"velmora://localhost/skills/ecrire%5Fprenom.jpg", "/skills/ecrire_prenom.jpg"},
      {"velmora://localhost/src-print/index.html", "/src-print/index.html"},
      {"velmora://localhost/src-print/", "/src-print/index.html"},
      {"velmora://localhost/src-print", "/src-print/index.html"},
      {"https://elsewhere.example/classroom.jpg", "/index.html"},
  };
  for (auto c : cases)
    EXPECT_EQ(resolve_page_key(f.table, page_path_for_url(c.url)), c.key) << c.url;
}

TEST(page_protocol, html_pages_get_the_policy_with_digests_and_scripts_do_not) {
  fixture_table f;
  auto page = serve_page(f.table, configured(), "velmora://localhost/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.mime, "text/html");
  EXPECT_EQ(page.body, "<!doctype html><div id=\"app\"></div>");
  EXPECT_EQ(header(page, "Access-Control-Allow-Origin"), "velmora://localhost");
  // The new script-src stands last: 'self' first, then the digest meant for every page, then the
  // one listed for /index.html.
  EXPECT_EQ(header(page, "Content-Security-Policy"),
            "default-src 'self'; img-src 'self' asset: https://asset.localhost; "
            "style-src 'self' 'unsafe-inline'; connect-src ipc: http://ipc.localhost; "
            "script-src 'self' 'sha256-BUNDLE' "
            "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");

  auto script = serve_page(f.table, configured(), "velmora://localhost/assets/index-DHq_inEj.js?x#y");
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(script.body, "console.log('bundle')");
  EXPECT_EQ(script.mime, "text/javascript");
  EXPECT_EQ(header(script, "Content-Security-Policy"), "");

  // The print page gets the every-page digests only.
  auto print = serve_page(f.table, configured(), "velmora://localhost/src-print/index.html");
  EXPECT_NE(header(print, "Content-Security-Policy").find("script-src 'self' 'sha256-BUNDLE'"),
            std::string::npos);
  EXPECT_EQ(header(print, "Content-Security-Policy").find("47DEQ"), std::string::npos);
}

TEST(page_protocol, answers_500_when_nothing_is_found) {
  fixture_table f;
  // With the script alone in the table, even the fallback to /index.html finds nothing, which is
  // what leads to the 500.
  std::vector<embedded_asset> only_js{f.assets[0]};
  asset_table bare{only_js, {}, {}};
  auto r = serve_page(bare, configured(), "velmora://localhost/missing");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.mime, "text/plain");
  EXPECT_FALSE(r.body.empty());
}

TEST(csp, script_src_is_extended_or_created_and_others_stay) {
  // An existing script-src keeps its place and sources, with the digest added at the end. Without
  // digests and without a script-src, no directive is added.
  std::vector<csp_directive> with_script{{"default-src", {"'self'"}}, {"script-src", {"'self'", "x:"}}};
  EXPECT_EQ(policy_header(page_policy(with_script, {"'sha256-A'"})),
            "default-src 'self'; script-src 'self' x: 'sha256-A'");
  EXPECT_EQ(policy_header(page_policy({{"default-src", {"'self'"}}}, {})), "default-src 'self'");
}

TEST(mime_types, come_from_the_extension_then_the_content) {
  // The content is empty in the first two cases, so the extension alone decides, whatever its
  // case. The last one has no extension and is known by the PNG signature at its start.
  EXPECT_EQ(mime_type_for("/a.woff2", ""), "font/woff2");
  EXPECT_EQ(mime_type_for("/a.SVG", ""), "image/svg+xml");
  EXPECT_EQ(mime_type_for("/noext", "\x89PNG\r\n\x1a\n"), "image/png");
}
