/*
 * Answers the asset protocol: a URL becomes a file path, the path is checked against the scope,
 * and the file's bytes or a plain-text refusal become the response. The deferred form does this
 * same work on a background thread and hands the result back on the main loop.
 */
#include "shell/asset_protocol.hpp"

#include <glib.h>

#include "core/encoding.hpp"
#include "core/gobject_ptr.hpp"
#include "core/log.hpp"
#include "shell/main_loop.hpp"
#include "shell/print_stand_in.hpp"

namespace velmora::shell {

std::string asset_path_for_url(std::string_view url) {
  // The query and fragment are cut before decoding, so an escaped "%3F" stays part of the file
  // name.
  std::size_t cut = url.find_first_of("?#");
  if (cut != std::string_view::npos) url = url.substr(0, cut);
  if (url.substr(0, asset_origin.size()) == asset_origin)
    url.remove_prefix(asset_origin.size());
  else if (url.substr(0, 6) == "asset:")
    url.remove_prefix(6);
  // Just one slash goes, the one that asset_url_for_path puts in; an absolute path keeps its own:
  // "asset:/%2Ftmp%2Fa.jpg" gives "/tmp/a.jpg".
  if (!url.empty() && url.front() == '/') url.remove_prefix(1);
  return core::percent_decode(url);
}

std::string asset_url_for_path(std::string_view path) {
  return std::string(asset_origin) + "/" + core::percent_encode(path);
}

protocol_response serve_asset(const path_scope& scope, std::string_view url) {
  std::string path = asset_path_for_url(url);
  protocol_response response;
  // Set before any check, so refusals carry the header too.
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(page_origin));
  auto refuse = [&](int status, std::string body) {
    response.status = status;
    response.mime = "text/plain";
    response.body = std::move(body);
    return response;
  };
  // g_file_get_contents takes a C string and would stop at the NUL, opening another file than the
  // one the scope was asked about.
  if (path.find('\0') != std::string::npos) {
    core::log_error("velmora::shell", "asset protocol refused a path holding a NUL byte");
    return refuse(403, "Forbidden");
  }
  if (!scope.allows_resolved(path)) {
    core::log_error("velmora::shell", std::string(asset_refusal_log) + path);
    return refuse(403, "Forbidden");
  }
  gchar* contents = nullptr;
  gsize length = 0;
  GError* raw = nullptr;
  if (!g_file_get_contents(path.c_str(), &contents, &length, &raw)) {
    gerror_ptr error(raw);
    return refuse(g_error_matches(raw, G_FILE_ERROR, G_FILE_ERROR_NOENT) ? 404 : 500, raw->message);
  }
  gchar_ptr owned(contents);
  response.body.assign(contents, length);
  // A print's stand-in for a photo (print_stand_in.hpp), for the files that
  // may have one.
  const std::size_t query = url.find('?');
  if (query != std::string_view::npos && url.substr(query + 1) == print_stand_in_query) {
    const auto frame = stand_in_frame(response.body);
    if (!frame) return refuse(404, "No stand-in");
    response.body = stand_in_png(path, *frame);
    response.mime = "image/png";
    return response;
  }
  response.mime = mime_type_for(path, response.body);
  return response;
}

void serve_asset_later(std::shared_ptr<const path_scope> scope, std::string url,
                       std::function<void(protocol_response)> done) {
  // `done` may hold main-thread objects: it moves from thread to thread and
  // is released on the main loop, never copied on a worker.
  run_in_background(
      [scope = std::move(scope), url = std::move(url), done = std::move(done)]() mutable {
        // The capture is evaluated here on the worker, so the file is read before anything is
        // posted; the main loop only runs `done`.
        post_to_main([response = serve_asset(*scope, url), done = std::move(done)]() mutable {
          done(std::move(response));
        });
      });
}

}  // namespace velmora::shell
