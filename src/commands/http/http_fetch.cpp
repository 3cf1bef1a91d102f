#include "commands/http/http_fetch.hpp"

#include <curl/curl.h>
#include <glib.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/http/proxy_settings.hpp"
#include "commands/http/status_text.hpp"
#include "commands/http/text_decoding.hpp"
#include "core/encoding.hpp"

namespace velmora::http {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

struct url_free {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct list_free {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using url_handle = std::unique_ptr<CURLU, url_free>;
using list_handle = std::unique_ptr<curl_slist, list_free>;

std::string url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  std::string text;
  if (curl_url_get(url, part, &value, flags) == CURLUE_OK && value) text = value;
  curl_free(value);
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
  const std::string scheme = core::ascii_lower(url_part(at.url.get(), CURLUPART_SCHEME));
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
  std::optional<std::string> content_length;
  bool head_complete = false;  // the final response head has ended
  std::string body;
};

// Which part of a response passed its limit, if any.
enum class overflow { none, head, body };

// One request as curl's callbacks see it: the response being read, and the
// bytes of its heads so far (every interim head counts too).
struct request_state {
  response r;
  std::size_t head_bytes = 0;
  overflow too_large = overflow::none;
};

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// A declared Content-Length past the limit; a value that is not a plain
// number is left to curl, which refuses it.
bool declares_more_than_limit(const std::optional<std::string>& length) {
  if (!length || length->empty()) return false;
  for (char c : *length)
    if (c < '0' || c > '9') return false;
  return length->size() > 9 || std::stoull(*length) > max_document_size;
}

std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto* state = static_cast<request_state*>(user);
  const std::size_t n = size * count;
  // Returning short ends the transfer at once.
  state->head_bytes += n;
  if (state->head_bytes > max_head_size) {
    state->too_large = overflow::head;
    return 0;
  }
  response& r = state->r;
  std::string_view line(data, n);
  if (line.substr(0, 5) == "HTTP/") {
    // A new status line: an interim response gives way to the next one.
    r = response{};
    std::size_t blank = line.find(' ');
    if (blank != std::string_view::npos) r.status = std::strtol(data + blank + 1, nullptr, 10);
    return n;
  }
  if (line == "\r\n" || line == "\n") {
    // 100 and 102 to 199 are interim: the final response follows.
    if (r.status >= 100 && r.status < 200 && r.status != 101) return n;
    r.head_complete = true;
    // Only a successful response's body is read, and not one that says it
    // is larger than the limit.
    if (r.status < 200 || r.status > 299) return 0;
    if (declares_more_than_limit(r.content_length)) {
      state->too_large = overflow::body;
      return 0;
    }
    return n;
  }
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  const std::string name = core::ascii_lower(line.substr(0, colon));
  std::string value(trim_blanks(line.substr(colon + 1)));
  if (name == "content-type" && !r.content_type)
    r.content_type = std::move(value);
  else if (name == "location" && !r.location)
    r.location = std::move(value);
  else if (name == "content-length" && !r.content_length)
    r.content_length = std::move(value);
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* state = static_cast<request_state*>(user);
  const std::size_t n = size * count;
  if (state->r.body.size() + n > max_document_size) {
    state->too_large = overflow::body;
    return 0;
  }
  // Nothing may be thrown through curl: a body that finds no memory ends
  // the transfer, and counts as one that broke off.
  try {
    state->r.body.append(data, n);
  } catch (...) {
    return 0;
  }
  return n;
}

result<std::string> network_failure(const std::string& text) {
  return fail(std::string(network_error_prefix) + text);
}

std::string too_large_failure_text(overflow part, const std::string& address) {
  if (part == overflow::head)
    return "l'en-tête reçu de " + address + " dépasse la taille maximale de 64 Kio (" +
           std::to_string(max_head_size) + " octets)";
  return "le document reçu de " + address + " dépasse la taille maximale de 1 Mio (" +
         std::to_string(max_document_size) + " octets)";
}

// One fetch: its own multi and easy handles, driven by one GSource on the
// caller's main context that watches curl's sockets (unix fds of the
// source) and curl's timer (the source's ready time). It owns itself: the
// source's finalisation deletes it once the outcome has been handed over.
class exchange {
 public:
  static void start(const std::string& text, fetch_done done, const fetch_options& options);
  ~exchange();
  exchange(const exchange&) = delete;
  exchange& operator=(const exchange&) = delete;

 private:
  struct source {
    GSource base;
    exchange* owner;
  };

  exchange(fetch_done done, const fetch_options& options);
  void begin(const std::string& text);
  bool send_request();
  void request_done(CURLcode code);
  bool on_ready();
  void finish();
  void release_curl();

  static int on_socket(CURL*, curl_socket_t fd, int what, void* user, void* tag);
  static int on_timer(CURLM*, long timeout_ms, void* user);
  static gboolean dispatch(GSource* base, GSourceFunc, gpointer);
  static void finalize(GSource* base);
  static GSourceFuncs s_funcs;

  fetch_done m_done;
  fetch_options m_options;
  std::chrono::steady_clock::time_point m_deadline;
  GSource* m_source = nullptr;
  CURLM* m_multi = nullptr;
  CURL* m_easy = nullptr;
  bool m_closing = false;
  std::map<curl_socket_t, gpointer> m_sockets;  // curl's sockets and their fd tags
  std::optional<fetch_outcome> m_outcome;

  proxy_addresses m_proxies;
  std::string m_no_proxy;
  std::optional<address> m_current;
  std::string m_referer;
  int m_redirects = 0;
  request_state m_state;
  list_handle m_fields;
  char m_errors[CURL_ERROR_SIZE] = {};
};

GSourceFuncs exchange::s_funcs = {nullptr, nullptr, &exchange::dispatch, &exchange::finalize,
                                  nullptr, nullptr};

exchange::exchange(fetch_done done, const fetch_options& options)
    : m_done(std::move(done)),
      m_options(options),
      m_deadline(steady_clock::now() + options.time_limit) {}

exchange::~exchange() {
  release_curl();
}

void exchange::release_curl() {
  // Cleaning up tells on_socket to forget curl's sockets; by then the
  // source may be going, so those calls change nothing.
  m_closing = true;
  if (m_multi && m_easy) curl_multi_remove_handle(m_multi, m_easy);
  if (m_easy) curl_easy_cleanup(m_easy);
  if (m_multi) curl_multi_cleanup(m_multi);
  m_easy = nullptr;
  m_multi = nullptr;
  m_sockets.clear();
}

void exchange::start(const std::string& text, fetch_done done, const fetch_options& options) {
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  auto* self = new exchange(std::move(done), options);
  GSource* base = g_source_new(&s_funcs, sizeof(source));
  reinterpret_cast<source*>(base)->owner = self;
  g_source_set_name(base, "velmora http fetch");
  self->m_source = base;
  g_source_attach(base, g_main_context_get_thread_default());
  // The context holds the source now; the source holds the exchange.
  g_source_unref(base);
  self->begin(text);
}

void exchange::begin(const std::string& text) {
  auto first = parse_address(text);
  if (!first) {
    m_outcome = network_failure(first.error().message);
  } else {
    m_multi = curl_multi_init();
    m_easy = curl_easy_init();
    if (!m_multi || !m_easy) {
      m_outcome = network_failure("builder error: the HTTP client cannot be made");
    } else {
      curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &exchange::on_socket);
      curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
      curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &exchange::on_timer);
      curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
      m_proxies = run_proxies();
      m_no_proxy = no_proxy_hosts();
      m_current = std::move(*first);
      if (!send_request())
        m_outcome = network_failure("builder error: the request cannot be started");
    }
  }
  // Even an immediate outcome is handed over from the main context, never
  // from inside the call.
  if (m_outcome) g_source_set_ready_time(m_source, 0);
}

// Sets up one GET of the current address and hands it to the multi handle.
bool exchange::send_request() {
  auto time_left = std::chrono::duration_cast<milliseconds>(m_deadline - steady_clock::now());
  if (time_left < milliseconds(1)) time_left = milliseconds(1);
  m_state = request_state{};
  m_errors[0] = '\0';
  CURL* easy = m_easy;
  curl_easy_reset(easy);
  // curl writes the two fields itself, "Host" (the port only when it is not
  // the scheme's own) and "Accept: */*"; an empty "Proxy-Connection:" keeps
  // it from adding that field for a proxy.
  m_fields.reset(curl_slist_append(nullptr, "Proxy-Connection:"));
  if (!m_referer.empty()) curl_easy_setopt(easy, CURLOPT_REFERER, m_referer.c_str());
  const std::string proxy = proxy_for(m_proxies, m_current->https);

  curl_easy_setopt(easy, CURLOPT_URL, m_current->text.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_fields.get());
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_SSL_ENABLE_ALPN, 0L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, m_no_proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(time_left.count()));
  if (!m_options.ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, m_options.ca_file.c_str());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errors);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header_line);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &m_state);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &m_state);
  return curl_multi_add_handle(m_multi, easy) == CURLM_OK;
}

// The end of one request: the outcome, or the next request of a redirect.
void exchange::request_done(CURLcode code) {
  curl_multi_remove_handle(m_multi, m_easy);
  const response& r = m_state.r;
  const address& current = *m_current;
  std::string cause;
  if (code != CURLE_OK)
    cause = std::string(trim_blanks(m_errors[0] ? m_errors : curl_easy_strerror(code)));
  // curl refuses a single header line past 100 KiB itself, as if out of
  // memory, before that line reaches on_header_line: that is the head's
  // refusal too.
  if (code == CURLE_OUT_OF_MEMORY && !r.head_complete) m_state.too_large = overflow::head;
  if (m_state.too_large != overflow::none) {
    m_outcome = network_failure(too_large_failure_text(m_state.too_large, current.text));
    return;
  }
  if (!r.head_complete) {
    // curl reads no further head after a 101: it is the final response.
    if (code == CURLE_OK && r.status == 101) {
      m_outcome = network_failure(status_text(r.status));
      return;
    }
    if (cause.empty()) cause = "connection closed before message completed";
    m_outcome = network_failure("error sending request for url (" + current.text + "): " + cause);
    return;
  }
  if (r.status >= 200 && r.status <= 299) {
    if (code != CURLE_OK)
      m_outcome = std::string(malformed_data_text);
    else
      m_outcome = decode_body(r.body, r.content_type);
    return;
  }
  if (is_redirect(r.status) && r.location) {
    if (auto next = redirect_target(current, *r.location)) {
      auto target = checked_address(std::move(*next));
      if (!target) {
        m_outcome = network_failure(target.error().message);
        return;
      }
      // Nine redirects in a row are followed; the tenth fails.
      if (++m_redirects >= 10) {
        m_outcome = network_failure("error following redirect for url (" + current.text +
                                    "): too many redirects");
        return;
      }
      // Leaving https for http sends no referer.
      m_referer = current.https && !target->https ? std::string() : referer_of(current);
      m_current = std::move(*target);
      if (!send_request())
        m_outcome = network_failure("builder error: the request cannot be started");
      return;
    }
  }
  m_outcome = network_failure(status_text(r.status));
}

int exchange::on_socket(CURL*, curl_socket_t fd, int what, void* user, void* tag) {
  auto* self = static_cast<exchange*>(user);
  if (self->m_closing) return 0;
  if (what == CURL_POLL_REMOVE) {
    if (tag) g_source_remove_unix_fd(self->m_source, tag);
    self->m_sockets.erase(fd);
    return 0;
  }
  int wanted = G_IO_ERR | G_IO_HUP;
  if (what & CURL_POLL_IN) wanted |= G_IO_IN;
  if (what & CURL_POLL_OUT) wanted |= G_IO_OUT;
  const auto condition = static_cast<GIOCondition>(wanted);
  if (tag) {
    g_source_modify_unix_fd(self->m_source, tag, condition);
  } else {
    tag = g_source_add_unix_fd(self->m_source, fd, condition);
    curl_multi_assign(self->m_multi, fd, tag);
    self->m_sockets[fd] = tag;
  }
  return 0;
}

int exchange::on_timer(CURLM*, long timeout_ms, void* user) {
  auto* self = static_cast<exchange*>(user);
  if (self->m_closing) return 0;
  g_source_set_ready_time(
      self->m_source,
      timeout_ms < 0 ? -1 : g_get_monotonic_time() + static_cast<gint64>(timeout_ms) * 1000);
  return 0;
}

// Hands curl what the main context saw: its timer when due, then every
// socket with events. False once the outcome is known.
bool exchange::on_ready() {
  if (m_outcome) return false;
  int running = 0;
  const gint64 ready = g_source_get_ready_time(m_source);
  if (ready >= 0 && ready <= g_source_get_time(m_source)) {
    g_source_set_ready_time(m_source, -1);
    curl_multi_socket_action(m_multi, CURL_SOCKET_TIMEOUT, 0, &running);
  }
  // curl may add and remove sockets while it acts on one: walk a copy, and
  // skip a socket it has dropped meanwhile.
  const std::vector<std::pair<curl_socket_t, gpointer>> watched(m_sockets.begin(), m_sockets.end());
  for (const auto& [fd, tag] : watched) {
    auto still = m_sockets.find(fd);
    if (still == m_sockets.end() || still->second != tag) continue;
    const GIOCondition seen = g_source_query_unix_fd(m_source, tag);
    int events = 0;
    if (seen & G_IO_IN) events |= CURL_CSELECT_IN;
    if (seen & G_IO_OUT) events |= CURL_CSELECT_OUT;
    if (seen & (G_IO_ERR | G_IO_HUP)) events |= CURL_CSELECT_ERR;
    if (events) curl_multi_socket_action(m_multi, fd, events, &running);
  }
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
    if (message->msg == CURLMSG_DONE && !m_outcome) request_done(message->data.result);
  }
  return !m_outcome;
}

void exchange::finish() {
  release_curl();
  fetch_done done = std::move(m_done);
  m_done = nullptr;
  // Nothing may be thrown through the main loop: a callback that throws has
  // dropped its answer, which its reply turns into a rejection.
  try {
    done(std::move(*m_outcome));
  } catch (...) {
  }
}

gboolean exchange::dispatch(GSource* base, GSourceFunc, gpointer) {
  exchange* self = reinterpret_cast<source*>(base)->owner;
  if (self->on_ready()) return G_SOURCE_CONTINUE;
  self->finish();
  return G_SOURCE_REMOVE;
}

void exchange::finalize(GSource* base) {
  delete reinterpret_cast<source*>(base)->owner;
}

}  // namespace

void get_http_data(const std::string& address, fetch_done done, const fetch_options& options) {
  exchange::start(address, std::move(done), options);
}

}  // namespace velmora::http
