#include "commands/http/http_fetch.hpp"

#include <curl/curl.h>
#include <glib.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "commands/http/proxy_settings.hpp"
#include "commands/http/status_text.hpp"
#include "commands/http/text_decoding.hpp"

namespace velmora::http {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

struct url_free {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct easy_free {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct list_free {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using url_handle = std::unique_ptr<CURLU, url_free>;
using easy_handle = std::unique_ptr<CURL, easy_free>;
using list_handle = std::unique_ptr<curl_slist, list_free>;

std::string url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  std::string text;
  if (curl_url_get(url, part, &value, flags) == CURLUE_OK && value) text = value;
  curl_free(value);
  return text;
}

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// One address of the exchange: the parsed form and its serialised text
// (used in error texts).
struct address {
  url_handle url;
  std::string text;
  bool https = false;
};

// Only http and https addresses with a host are fetched.
result<address> checked_address(url_handle url) {
  address at;
  at.url = std::move(url);
  at.text = url_part(at.url.get(), CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
  const std::string scheme = ascii_lower(url_part(at.url.get(), CURLUPART_SCHEME));
  const std::string host = url_part(at.url.get(), CURLUPART_HOST);
  if ((scheme != "http" && scheme != "https") || host.empty())
    return fail("builder error for url (" + at.text + "): URL scheme is not allowed");
  at.https = scheme == "https";
  return at;
}

result<address> parse_address(const std::string& text) {
  url_handle url(curl_url());
  if (!url) return fail("builder error: out of memory");
  CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return fail(std::string("builder error: ") + curl_url_strerror(rc));
  return checked_address(std::move(url));
}

// The target of a Location field, resolved against the address that sent
// it; nothing when the field is not UTF-8 or does not resolve.
std::optional<url_handle> redirect_target(const address& from, const std::string& location) {
  if (!g_utf8_validate(location.data(), static_cast<gssize>(location.size()), nullptr))
    return std::nullopt;
  url_handle url(curl_url_dup(from.url.get()));
  if (!url) return std::nullopt;
  if (curl_url_set(url.get(), CURLUPART_URL, location.c_str(),
                   CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) != CURLUE_OK)
    return std::nullopt;
  return url;
}

// The previous address as the "referer" field gives it: no user name,
// password or fragment.
std::string referer_of(const address& at) {
  url_handle url(curl_url_dup(at.url.get()));
  if (!url) return {};
  curl_url_set(url.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0);
  curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
  return url_part(url.get(), CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What one request of the exchange brought back. The header block of each
// response (interim ones included) is read line by line.
struct response {
  long status = 0;
  std::optional<std::string> content_type;
  std::optional<std::string> location;
  bool head_complete = false;  // the final response head has ended
  std::string body;
};

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto* r = static_cast<response*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  if (line.substr(0, 5) == "HTTP/") {
    // A new status line: an interim response gives way to the next one.
    *r = response{};
    std::size_t blank = line.find(' ');
    if (blank != std::string_view::npos) r->status = std::strtol(data + blank + 1, nullptr, 10);
    return n;
  }
  if (line == "\r\n" || line == "\n") {
    // 100 and 102 to 199 are interim: the final response follows.
    if (r->status >= 100 && r->status < 200 && r->status != 101) return n;
    r->head_complete = true;
    // Only a successful response's body is read; returning short ends the
    // transfer here.
    return r->status >= 200 && r->status <= 299 ? n : 0;
  }
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  const std::string name = ascii_lower(std::string(line.substr(0, colon)));
  std::string value(trim_blanks(line.substr(colon + 1)));
  if (name == "content-type" && !r->content_type)
    r->content_type = std::move(value);
  else if (name == "location" && !r->location)
    r->location = std::move(value);
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  // Nothing may be thrown through curl: a body too large for memory ends the
  // transfer, and counts as one that broke off.
  try {
    static_cast<response*>(user)->body.append(data, size * count);
  } catch (...) {
    return 0;
  }
  return size * count;
}

struct request_settings {
  const fetch_options& options;
  std::string proxy;
  std::string no_proxy;
};

// Sends one GET and reads the answer into `r`; answers curl's code and, on
// failure, its cause.
CURLcode send_request(CURL* easy, const address& at, const std::string& referer,
                      const request_settings& settings, milliseconds time_left, response& r,
                      std::string& cause) {
  curl_easy_reset(easy);
  char errors[CURL_ERROR_SIZE] = {};
  // curl writes the two fields itself, "Host" (the port only when it is not
  // the scheme's own) and "Accept: */*"; an empty "Proxy-Connection:" keeps
  // it from adding that field for a proxy.
  list_handle fields(curl_slist_append(nullptr, "Proxy-Connection:"));
  if (!referer.empty()) curl_easy_setopt(easy, CURLOPT_REFERER, referer.c_str());

  curl_easy_setopt(easy, CURLOPT_URL, at.text.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, fields.get());
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_SSL_ENABLE_ALPN, 0L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_PROXY, settings.proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, settings.no_proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(time_left.count()));
  if (!settings.options.ca_file.empty())
    curl_easy_setopt(easy, CURLOPT_CAINFO, settings.options.ca_file.c_str());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errors);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header_line);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &r);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &r);

  CURLcode code = curl_easy_perform(easy);
  if (code != CURLE_OK)
    cause = std::string(trim_blanks(errors[0] ? errors : curl_easy_strerror(code)));
  // The handle must not point at this frame's buffers once it returns.
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  return code;
}

result<std::string> network_failure(const std::string& text) {
  return fail(std::string(network_error_prefix) + text);
}

}  // namespace

result<std::string> get_http_data(const std::string& text, const fetch_options& options) {
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  const auto deadline = steady_clock::now() + options.time_limit;

  auto first = parse_address(text);
  if (!first) return network_failure(first.error().message);
  easy_handle easy(curl_easy_init());
  if (!easy) return network_failure("builder error: the HTTP client cannot be made");

  const proxy_addresses proxies = run_proxies();
  const std::string no_proxy = no_proxy_hosts();
  address current = std::move(*first);
  std::string referer;
  int redirects = 0;
  for (;;) {
    request_settings settings{options, proxy_for(proxies, current.https), no_proxy};
    auto time_left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
    if (time_left < milliseconds(1)) time_left = milliseconds(1);
    response r;
    std::string cause;
    CURLcode code = send_request(easy.get(), current, referer, settings, time_left, r, cause);
    if (!r.head_complete) {
      // curl reads no further head after a 101: it is the final response.
      if (code == CURLE_OK && r.status == 101) return network_failure(status_text(r.status));
      if (cause.empty()) cause = "connection closed before message completed";
      return network_failure("error sending request for url (" + current.text + "): " + cause);
    }
    if (r.status >= 200 && r.status <= 299) {
      if (code != CURLE_OK) return std::string(malformed_data_text);
      return decode_body(r.body, r.content_type);
    }
    if (is_redirect(r.status) && r.location) {
      if (auto next = redirect_target(current, *r.location)) {
        auto target = checked_address(std::move(*next));
        if (!target) return network_failure(target.error().message);
        // Nine redirects in a row are followed; the tenth fails.
        if (++redirects >= 10)
          return network_failure("error following redirect for url (" + current.text +
                                 "): too many redirects");
        // Leaving https for http sends no referer.
        referer = current.https && !target->https ? std::string() : referer_of(current);
        current = std::move(*target);
        continue;
      }
    }
    return network_failure(status_text(r.status));
  }
}

}  // namespace velmora::http
