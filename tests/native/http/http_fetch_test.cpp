/*
 * Drives the program's HTTP fetch against loopback servers and checks its outcome, folded into one
 * string, for decoding, redirects, TLS, proxies, size limits and time limits. A test gives a
 * test_server a handler that returns raw reply bytes, starts a fetch on a fetch_loop and turns
 * that loop until the callback fills a shared slot. The server runs on threads of its own, so the
 * test thread is free to turn the loop and can compare the recorded requests afterwards. The
 * fixture clears the proxy variables around each test, because the environment belongs to the
 * whole process. The last test leaves fetch_loop aside and turns the process's default context.
 */
#include "commands/http/http_fetch.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "commands/http/proxy_settings.hpp"
#include "shell/main_loop.hpp"
#include "temp_dir.hpp"
#include "test_server.hpp"

using velmora::http::fetch_options;
using velmora::http::fetch_outcome;
using velmora::testing::canned_reply;
using velmora::testing::received_request;
using velmora::testing::test_certificate;
using velmora::testing::test_server;

namespace {

using namespace std::chrono_literals;

// A main context of the test's own, the thread's default while the object
// lives: fetches started meanwhile run on it, and their outcomes arrive
// only while it is turned.
class fetch_loop {
 public:
  using slot = std::shared_ptr<std::optional<fetch_outcome>>;

  // GLib keeps a stack of default contexts for each thread, so the object must be made, used and
  // destroyed on one thread.
  fetch_loop() : m_context(g_main_context_new()) { g_main_context_push_thread_default(m_context); }
  // The pop must find this context on top of the stack, so loops that overlap on one thread have
  // to end in reverse order. It comes before the unref, while the object's own reference still
  // holds the context.
  ~fetch_loop() {
    g_main_context_pop_thread_default(m_context);
    g_main_context_unref(m_context);
  }
  // A copy would pop and unref the same context a second time.
  fetch_loop(const fetch_loop&) = delete;
  fetch_loop& operator=(const fetch_loop&) = delete;

  // Starts a fetch; its outcome lands in the slot.
  slot start(const std::string& address, const fetch_options& options = {}) {
    // Caller and callback share the slot, so an outcome that arrives after the caller let go of it
    // still has a place to land.
    auto outcome = std::make_shared<std::optional<fetch_outcome>>();
    velmora::http::get_http_data(
        address, [outcome](fetch_outcome got) { *outcome = std::move(got); }, options);
    return outcome;
  }

  // Turns the context until `done` holds; false when the time ran out.
  bool turn_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is asked before the deadline, so one that already holds gives true without a
    // turn, even with a limit of zero.
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      // The turn must not block, or the loop could sleep past the deadline when no source is
      // ready. The call returns false when nothing was dispatched, and only then does the thread
      // sleep for 1 ms instead of spinning. The `, true` is there because g_usleep returns void,
      // which `||` cannot take.
      g_main_context_iteration(m_context, FALSE) || (g_usleep(1000), true);
    }
    return true;
  }

  // One fetch, to its end.
  fetch_outcome fetch(const std::string& address, const fetch_options& options = {}) {
    auto outcome = start(address, options);
    // The 60 s lie well above the fetch's own default limit of 30 s, so a fetch that times out
    // still reports its own failure rather than this one.
    if (!turn_until([&] { return outcome->has_value(); }, 60s))
      return velmora::fail("the fetch did not end");
    // The first star reaches the optional and the second the outcome in it, which is moved out
    // since the slot is not read again here.
    return std::move(**outcome);
  }

 private:
  // Owned: the reference taken in the constructor is given up in the destructor.
  GMainContext* m_context;
};

// One fetch on a loop of its own.
fetch_outcome get_http_data(const std::string& address, const fetch_options& options = {}) {
  fetch_loop loop;
  return loop.fetch(address, options);
}

// `fields` must be empty or whole lines that each end in "\r\n", since Content-Length is glued
// straight onto it. The length is computed from the body: "1.2.6\n" gives 6. "Connection: close"
// matches the server, which answers one request per connection.
std::string response(const std::string& status_line, const std::string& fields,
                     const std::string& body) {
  return "HTTP/1.1 " + status_line + "\r\n" + fields +
         "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

canned_reply ok(const std::string& body, const std::string& fields = "") {
  return {response("200 OK", fields, body)};
}

// Every test starts without proxies from the machine's environment.
class fetch : public ::testing::Test {
 protected:
  // Variables set by one test would reach the next. Both spellings are removed because the
  // lower-case ones are read too, and REQUEST_METHOD because its presence makes HTTP_PROXY
  // ignored.
  void SetUp() override {
    for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY",
                             "all_proxy", "NO_PROXY", "no_proxy", "REQUEST_METHOD"})
      unsetenv(name);
    // Proxies already read are kept for the run, so changing the variables is not enough; the
    // proxy test makes the same call after its setenv.
    velmora::http::forget_run_proxies();
  }
  void TearDown() override { SetUp(); }
};

// The outcome as one text: the success's text, or "failure: " and the error.
std::string outcome(const velmora::result<std::string>& got) {
  return got ? *got : "failure: " + got.error().message;
}

}  // namespace

// The expected text is UTF-8: the byte E9 labelled ISO-8859-1 becomes C3 A9, an unknown label
// falls back to UTF-8, and a stray FF becomes EF BF BD, the replacement character. The BOM case
// passes its length of 4 because its last byte is zero, where a C string would end. Some literals
// are split because a hex escape would swallow a following "a" or "b" as another digit.
TEST_F(fetch, successful_bodies_are_decoded_by_their_charset) {
  struct {
    const char* what;
    std::string reply;
    std::string text;
  } cases[] = {
      {"plain text, line feed kept", response("200 OK", "Content-Type: text/plain\r\n", "1.2.6\n"),
       "1.2.6\n"},
      {"utf-8 charset",
       response("200 OK", "Content-Type: text/plain; charset=utf-8\r\n", "\xC3\xA9"), "\xC3\xA9"},
      {"ISO-8859-1",
       response("200 OK", "Content-Type: text/plain; charset=ISO-8859-1\r\n", "caf\xE9"),
       "caf\xC3\xA9"},
      {"a BOM overrides the header",
       response("200 OK", "Content-Type: text/plain; charset=utf-8\r\n",
                std::string("\xFF\xFE"
                            "a\0",
                            4)),
       "a"},
      {"unknown label",
       response("200 OK", "Content-Type: text/plain; charset=x-nothing\r\n", "\xC3\xA9"),
       "\xC3\xA9"},
      {"a non-ASCII field is ignored",
       response("200 OK", "Content-Type: text/plain; charset=latin1\xE9\r\n", "\xC3\xA9"),
       "\xC3\xA9"},
      {"the first Content-Type counts",
       response("200 OK",
                "Content-Type: text/plain; charset=latin1\r\nContent-Type: text/plain\r\n", "\xE9"),
       "\xC3\xA9"},
      {"invalid utf-8",
       response("200 OK", "",
                "a\xFF"
                "b"),
       "a\xEF\xBF\xBD"
       "b"},
      {"204 is empty", "HTTP/1.1 204 No Content\r\n\r\n", ""},
      {"chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
       "abcde"},
      {"a declared coding is not undone",
       response("200 OK", "Content-Encoding: gzip\r\n", "not gzip"), "not gzip"},
      {"interim 100 then 200", "HTTP/1.1 100 Continue\r\n\r\n" + response("200 OK", "", "ok"),
       "ok"},
      {"interim 103 then 200",
       "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" + response("200 OK", "", "hints"), "hints"},
  };
  for (const auto& c : cases) {
    // The server is destroyed, and its threads joined, at the end of each round, so the handler
    // can hold `c` by reference.
    test_server server([&](const received_request&) { return canned_reply{c.reply}; });
    EXPECT_EQ(outcome(get_http_data(server.url("/version"))), c.text) << c.what;
  }
}

// Once a 200 head has arrived, losing the end of the body is not an error: the fetch succeeds with
// a fixed text in place of the partial body, so no "failure: " prefix appears. The last case has a
// complete chunk but lacks the zero chunk that ends a chunked body.
TEST_F(fetch, a_body_cut_short_is_malformed_data) {
  struct {
    const char* what;
    std::string reply;
  } cases[] = {
      {"length 100, 40 bytes then close",
       "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(40, 'x')},
      {"broken chunk framing",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n"},
      {"chunks end with the connection",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n"},
  };
  for (const auto& c : cases) {
    test_server server([&](const received_request&) { return canned_reply{c.reply}; });
    EXPECT_EQ(outcome(get_http_data(server.url("/changelog"))), "<Malformed data>") << c.what;
  }
}

// The number alone picks the text, and the server's own phrase is dropped: "404 Nope" is reported
// as "404 Not Found", and 599, which has no standard phrase, gets a placeholder. A 302 without a
// Location and a 300 with one are both reported, not followed.
TEST_F(fetch, other_statuses_fail_with_their_standard_text) {
  struct {
    std::string reply;
    const char* text;
  } cases[] = {
      {response("404 Nope", "", "<html>missing</html>"), "404 Not Found"},
      {response("304 Not Modified", "", ""), "304 Not Modified"},
      {response("599 Whatever", "", ""), "599 <unknown status code>"},
      {response("503 Service Unavailable", "", ""), "503 Service Unavailable"},
      {response("302 Found", "", ""), "302 Found"},  // a redirect without Location
      {response("300 Multiple Choices", "Location: /elsewhere\r\n", ""), "300 Multiple Choices"},
      {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n", "101 Switching Protocols"},
      {response("418 Teapot", "", ""), "418 I'm a teapot"},
  };
  for (const auto& c : cases) {
    test_server server([&](const received_request&) { return canned_reply{c.reply}; });
    EXPECT_EQ(outcome(get_http_data(server.url("/version"))),
              std::string("failure: Erreur réseau : ") + c.text);
  }
}

TEST_F(fetch, the_request_is_one_get_with_exactly_two_fields) {
  test_server server([](const received_request&) { return ok("1.2.6"); });
  ASSERT_EQ(outcome(get_http_data(server.url("/version?x=1#frag"))), "1.2.6");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // Comparing the whole head, down to the blank line, catches an added field such as User-Agent as
  // well as a changed order. The query is sent, while the fragment "#frag" stays with the client.
  EXPECT_EQ(requests[0].head, "GET /version?x=1 HTTP/1.1\r\nHost: 127.0.0.1:" +
                                  std::to_string(server.port()) + "\r\nAccept: */*\r\n\r\n");
}

TEST_F(fetch, over_tls_the_request_is_http_1_1_without_alpn) {
  velmora::testing::temp_dir folder;
  test_certificate certificate(folder.path());
  test_server server([](const received_request&) { return ok("secure"); }, &certificate);
  // The certificate is signed with its own key, so its own PEM file serves as the CA file that
  // vouches for it.
  EXPECT_EQ(outcome(get_http_data(server.url("/version"), {.ca_file = certificate.ca_file()})),
            "secure");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].head, "GET /version HTTP/1.1\r\nHost: 127.0.0.1:" +
                                  std::to_string(server.port()) + "\r\nAccept: */*\r\n\r\n");
  // ALPN is how a TLS client offers HTTP/2; the server raises this flag when the client sends that
  // extension.
  EXPECT_FALSE(server.alpn_offered());
}

TEST_F(fetch, an_untrusted_certificate_fails_before_any_request) {
  velmora::testing::temp_dir folder;
  test_certificate certificate(folder.path());
  test_server server([](const received_request&) { return ok("secure"); }, &certificate);
  // The system's store does not know the test's certificate.
  std::string got = outcome(get_http_data(server.url("/version")));
  // rfind with position 0 looks at the start alone, so this means "begins with". What follows the
  // colon is left open and is printed if the check fails.
  EXPECT_EQ(got.rfind("failure: Erreur réseau : error sending request for url (" +
                          server.url("/version") + "): ",
                      0),
            0u)
      << got;
  // A failed handshake records nothing; a client that leaves after a finished handshake leaves a
  // record with an empty head. Either way no request was sent.
  EXPECT_TRUE(server.requests().empty() || server.requests()[0].head.empty());
}

namespace {

// "/hop/N" redirects to "/hop/N-1"; "/hop/0" answers "arrived".
canned_reply hops(const received_request& request) {
  std::string target = request.target();
  // "/hop/9" gives 9 and so a Location of "/hop/8": a fetch of "/hop/N" takes N redirects and N +
  // 1 requests. The Location has no host, so the client must resolve it against the current
  // address.
  int n = std::atoi(target.substr(target.rfind('/') + 1).c_str());
  if (n == 0) return ok("arrived");
  return {response("302 Found", "Location: /hop/" + std::to_string(n - 1) + "\r\n", "")};
}

}  // namespace

TEST_F(fetch, nine_redirects_are_followed_and_the_tenth_fails) {
  test_server server(&hops);
  // Nine redirects make ten requests, for "/hop/9" down to "/hop/0".
  EXPECT_EQ(outcome(get_http_data(server.url("/hop/9"))), "arrived");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 10u);
  // Each later request names the one before it, and keeps the two fields.
  EXPECT_EQ(requests[1].field("referer"), server.url("/hop/9"));
  // Index 9 is the request for "/hop/0", which the reply to "/hop/1" caused.
  EXPECT_EQ(requests[9].field("referer"), server.url("/hop/1"));
  EXPECT_EQ(requests[9].field("accept"), "*/*");
  // field() gives "" for an absent field; the first request follows no redirect and has no
  // referer.
  EXPECT_EQ(requests[0].field("referer"), "");

  // A new server starts with an empty list, so the ten requests above are not counted again.
  test_server again(&hops);
  // The tenth request, for "/hop/1", brings the tenth redirect. The fetch stops there, names that
  // address in the error and does not ask for "/hop/0", so the count is again ten.
  EXPECT_EQ(outcome(get_http_data(again.url("/hop/10"))),
            "failure: Erreur réseau : error following redirect for url (" + again.url("/hop/1") +
                "): too many redirects");
  EXPECT_EQ(again.requests().size(), 10u);
}

TEST_F(fetch, redirects_between_schemes) {
  velmora::testing::temp_dir folder;
  test_certificate certificate(folder.path());
  test_server plain([](const received_request&) { return ok("plain"); });
  // The handler uses `plain` by reference, so `plain` must be made first: locals are destroyed in
  // reverse, and this server's threads are joined while `plain` still exists.
  test_server secure(
      [&](const received_request& r) {
        if (r.target() == "/up") return ok("secure");
        return canned_reply{
            response("301 Moved Permanently", "Location: " + plain.url("/down") + "\r\n", "")};
      },
      &certificate);
  // Both directions need this trust: the first fetch starts at `secure` and the second ends there.
  fetch_options trusting{.ca_file = certificate.ca_file()};

  // https to http: followed, without a referer.
  EXPECT_EQ(outcome(get_http_data(secure.url("/start"), trusting)), "plain");
  ASSERT_EQ(plain.requests().size(), 1u);
  // Equality of the whole head proves that no Referer line was sent.
  EXPECT_EQ(plain.requests()[0].head, "GET /down HTTP/1.1\r\nHost: 127.0.0.1:" +
                                          std::to_string(plain.port()) + "\r\nAccept: */*\r\n\r\n");

  // http to https: followed, with the referer.
  test_server upward([&](const received_request&) {
    return canned_reply{
        response("307 Temporary Redirect", "Location: " + secure.url("/up") + "\r\n", "")};
  });
  EXPECT_EQ(outcome(get_http_data(upward.url("/from"), trusting)), "secure");
  // The latest record is the one to look at, since `secure` already holds "/start" from the first
  // fetch.
  EXPECT_EQ(secure.requests().back().field("referer"), upward.url("/from"));

  // Any other scheme is refused before a request is made.
  test_server sideways([](const received_request&) {
    return canned_reply{response("302 Found", "Location: ftp://127.0.0.1/file\r\n", "")};
  });
  // The error names the redirect's target, not the address the fetch began with.
  EXPECT_EQ(outcome(get_http_data(sideways.url("/x"))),
            "failure: Erreur réseau : builder error for url (ftp://127.0.0.1/file): URL scheme is "
            "not allowed");
}

TEST_F(fetch, addresses_that_cannot_be_fetched) {
  EXPECT_EQ(outcome(get_http_data("ftp://127.0.0.1/version")),
            "failure: Erreur réseau : builder error for url (ftp://127.0.0.1/version): URL scheme "
            "is not allowed");
  // Text that does not parse leaves no address to name, so this message has no "for url" part.
  std::string got = outcome(get_http_data("not an address"));
  EXPECT_EQ(got.rfind("failure: Erreur réseau : builder error: ", 0), 0u) << got;

  int port = velmora::testing::closed_port();
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/version";
  got = outcome(get_http_data(url));
  EXPECT_EQ(got.rfind("failure: Erreur réseau : error sending request for url (" + url + "): ", 0),
            0u)
      << got;

  // The top-level name "invalid" is reserved for names that do not exist, so the lookup fails.
  got = outcome(get_http_data("http://no-such-host.invalid/version"));
  EXPECT_EQ(got.rfind("failure: Erreur réseau : error sending request for url "
                      "(http://no-such-host.invalid/version): ",
                      0),
            0u)
      << got;
}

TEST_F(fetch, a_server_that_never_answers_ends_within_the_time_limit) {
  // The `true` holds the connection open after zero bytes. Otherwise the server would close it,
  // and that would end the fetch instead of the time limit.
  test_server silent([](const received_request&) { return canned_reply{"", true}; });
  auto start = std::chrono::steady_clock::now();
  std::string got = outcome(get_http_data(silent.url("/version"), {.time_limit = 400ms}));
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(got.rfind("failure: Erreur réseau : error sending request for url (" +
                          silent.url("/version") + "): Operation timed out",
                      0),
            0u)
      << got;
  // Five seconds allow for a slow machine but stay far below the default of 30, so an ignored
  // time_limit would show.
  EXPECT_LT(took, std::chrono::seconds(5));

  // A body that stalls is cut short by the same limit.
  test_server stalling([](const received_request&) {
    // Three of the ten promised bytes arrive. As the head is complete, running out of time counts
    // as a cut body and not as a failed request.
    return canned_reply{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true};
  });
  EXPECT_EQ(outcome(get_http_data(stalling.url("/version"),
                                  {.time_limit = std::chrono::milliseconds(400)})),
            "<Malformed data>");
  EXPECT_EQ(velmora::http::default_time_limit, std::chrono::seconds(30));
}

TEST_F(fetch, a_proxy_from_the_environment_receives_the_whole_address) {
  test_server proxy([](const received_request&) { return ok("via proxy"); });
  setenv("HTTP_PROXY", proxy.url("").c_str(), 1);
  velmora::http::forget_run_proxies();
  // The host need not resolve, because the proxy takes the full address in the request line and
  // answers by itself.
  EXPECT_EQ(outcome(get_http_data("http://site.example:8080/version")), "via proxy");
  auto requests = proxy.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].head,
            "GET http://site.example:8080/version HTTP/1.1\r\nHost: site.example:8080\r\n"
            "Accept: */*\r\n\r\n");

  // NO_PROXY is read at every fetch: the listed host is reached directly.
  test_server direct([](const received_request&) { return ok("direct"); });
  // HTTP_PROXY is still set, and forget_run_proxies is not called again: the new value must take
  // effect without it.
  setenv("NO_PROXY", "127.0.0.1", 1);
  EXPECT_EQ(outcome(get_http_data(direct.url("/version"))), "direct");
  // Still only the request from before, so the second fetch went past the proxy.
  EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST_F(fetch, calls_at_the_same_time_are_independent) {
  test_server server([](const received_request& r) { return ok(r.target()); });
  fetch_loop loop;
  auto a = loop.start(server.url("/a"));
  auto b = loop.start(server.url("/b"));
  // The context has not been turned since the starts, so this holds however fast the server
  // answers.
  EXPECT_FALSE(a->has_value()) << "an outcome arrives only through the main context";
  // The two may end in either order, so both are awaited. Each body echoes its own path, and
  // swapped outcomes would show.
  ASSERT_TRUE(loop.turn_until([&] { return a->has_value() && b->has_value(); }));
  EXPECT_EQ(outcome(**a), "/a");
  EXPECT_EQ(outcome(**b), "/b");
  EXPECT_EQ(server.requests().size(), 2u);
}

namespace {

// A reply whose head ends the way `head` says, followed by `piece` over and
// over, with no end of its own.
canned_reply endless(const std::string& head, const std::string& piece) {
  // The server calls `more` after this function has returned, so the lambda keeps its own copy of
  // `piece`. An empty piece would end the reply, so `piece` must not be empty.
  canned_reply reply{head};
  reply.more = [piece] { return piece; };
  return reply;
}

// Header lines "X-Line-N: lll…\r\n" of at least `size` bytes in all.
std::string header_lines(std::size_t size) {
  std::string lines;
  for (int i = 0; lines.size() < size; ++i)
    lines += "X-Line-" + std::to_string(i) + ": " + std::string(100, 'l') + "\r\n";
  return lines;
}

// `part` also picks the size in the text: "l'en-tête" gives 64 Kio and any other value 1 Mio.
std::string too_large(const std::string& part, const std::string& url) {
  return "failure: Erreur réseau : " + part + " reçu de " + url +
         " dépasse la taille maximale de " +
         (part == "l'en-tête" ? "64 Kio (65536 octets)" : "1 Mio (1048576 octets)");
}

// Bodies are built from this constant while too_large spells out 1048576, so a changed limit makes
// the tests fail until both agree.
constexpr std::size_t limit = velmora::http::max_document_size;

}  // namespace

TEST_F(fetch, a_response_past_one_mebibyte_is_refused_and_the_next_fetch_answers) {
  // The fields alone pass the head's limit by at least one byte, without counting the status line.
  const std::string many_lines =
      "HTTP/1.1 200 OK\r\n" + header_lines(velmora::http::max_head_size + 1);
  // One interim response is 25 bytes, so a piece holds 2622 of them, 65550 bytes. Each is tiny by
  // itself; the case passes only if they are counted together.
  std::string interims;
  while (interims.size() < 64 * 1024) interims += "HTTP/1.1 100 Continue\r\n\r\n";
  // Chunk sizes are hexadecimal: 4000 is 16384 bytes, so 64 chunks make exactly 1 MiB and the next
  // one goes past it.
  const std::string chunk = "4000\r\n" + std::string(0x4000, 'c') + "\r\n";
  struct {
    const char* what;
    canned_reply reply;
    const char* part;  // "le document" or "l'en-tête"
  } cases[] = {
      // Refused from its head: the server sends no body byte and holds on.
      {"a declared length past the limit",
       {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(limit + 1) + "\r\n\r\n", true},
       "le document"},
      {"a length of many digits",
       {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", true},
       "le document"},
      {"no length, one byte past the limit",
       {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(limit + 1, 'x')},
       "le document"},
      {"an endless chunked body",
       endless("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", chunk), "le document"},
      {"an endless body without a length",
       endless("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", std::string(0x10000, 'x')),
       "le document"},
      {"header lines past the limit", {many_lines + "\r\nbody"}, "l'en-tête"},
      {"endless interim responses", endless("", interims), "l'en-tête"},
      // curl refuses one line past 100 KiB before it reaches the fetch.
      {"an endless header line",
       endless("HTTP/1.1 200 OK\r\nX-Padding: ", std::string(0x10000, 'p')), "l'en-tête"},
  };
  test_server good([](const received_request&) { return ok("1.2.6"); });
  for (auto& c : cases) {
    test_server hostile([&](const received_request&) { return c.reply; });
    // Both fetches share this loop, so anything the refused transfer left on the context would
    // meet the next one.
    fetch_loop loop;
    // In the held and endless cases the server does not finish the reply, so the outcome can come
    // only from the fetch giving up by itself.
    EXPECT_EQ(outcome(loop.fetch(hostile.url("/version"))),
              too_large(c.part, hostile.url("/version")))
        << c.what;
    // The program goes on: the next fetch answers.
    EXPECT_EQ(outcome(loop.fetch(good.url("/version"))), "1.2.6") << c.what;
  }
}

TEST_F(fetch, a_body_of_exactly_one_mebibyte_and_a_head_within_its_limit_are_accepted) {
  const std::string body(limit, 'v');
  std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // 0x8000 is 32768, so 32 chunks carry exactly 1048576 bytes. With the framing, more than 1 MiB
  // crosses the connection, which shows that the limit applies to the decoded body.
  for (std::size_t at = 0; at < limit; at += 0x8000)
    chunked += "8000\r\n" + body.substr(at, 0x8000) + "\r\n";
  // Without the zero chunk the body would count as cut short.
  chunked += "0\r\n\r\n";
  for (const std::string& reply : {response("200 OK", "", body), chunked}) {
    test_server server([&](const received_request&) { return canned_reply{reply}; });
    auto got = get_http_data(server.url("/changelog"));
    // The message is evaluated only when the assertion fails, which is when `got` holds an error.
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->size(), limit);
  }
  // 60 KiB of header lines, within the head's 64 KiB.
  const std::string fields = header_lines(60 * 1024);
  test_server server([&](const received_request&) { return ok("1.2.6", fields); });
  EXPECT_EQ(outcome(get_http_data(server.url("/version"))), "1.2.6");
}

TEST_F(fetch, a_slow_drip_ends_at_the_time_limit_and_holds_nothing_else_back) {
  struct {
    const char* what;
    std::string head;
    // Only the beginning is compared, because the second text goes on with the server's address,
    // which changes with its port.
    std::string expected_start;
  } cases[] = {
      {"a body dripping", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", "<Malformed data>"},
      {"a head dripping",
       "HTTP/1.1 200 OK\r\nX-Slow: ", "failure: Erreur réseau : error sending request for url ("},
  };
  test_server good([](const received_request&) { return ok("1.2.6"); });
  for (const auto& c : cases) {
    test_server drip([&](const received_request&) {
      canned_reply reply = endless(c.head, "d");
      // At one byte per 20 ms, at most about 75 bytes arrive in 1.5 s. The connection is never
      // idle for long, so only a limit on the whole transfer can end it.
      reply.pause = 20ms;
      return reply;
    });
    fetch_loop loop;
    // The slow fetch starts first, so if it blocked the loop it would hold the quick one back.
    auto slow = loop.start(drip.url("/version"), {.time_limit = 1500ms});
    auto quick = loop.start(good.url("/version"));
    // The quick fetch is answered while the drip goes on.
    ASSERT_TRUE(loop.turn_until([&] { return quick->has_value(); })) << c.what;
    // This needs the quick fetch to end within the slow one's 1.5 s.
    EXPECT_FALSE(slow->has_value()) << c.what;
    EXPECT_EQ(outcome(**quick), "1.2.6") << c.what;
    ASSERT_TRUE(loop.turn_until([&] { return slow->has_value(); })) << c.what;
    std::string got = outcome(**slow);
    EXPECT_EQ(got.rfind(c.expected_start, 0), 0u) << c.what << ": " << got;
  }
}

TEST_F(fetch, twelve_waiting_fetches_leave_the_worker_pool_free) {
  // As in the program: the fetches on the process's main context, and jobs
  // on the shared pool of eight workers that answer through it.
  test_server silent([](const received_request&) { return canned_reply{"", true}; });
  GMainContext* main_context = g_main_context_default();
  auto turn_until = [&](const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    // `done` is asked once more on return, which tells a condition that was met from time that ran
    // out.
    while (!done() && std::chrono::steady_clock::now() < end)
      g_main_context_iteration(main_context, FALSE) || (g_usleep(1000), true);
    return done();
  };
  // More than the eight workers: if a waiting fetch occupied one, the pool would be full and the
  // jobs below would go unanswered.
  constexpr int waiting = 12;
  // Shared: the fetches outlive the test, waiting on the default context.
  auto ended = std::make_shared<int>(0);
  for (int i = 0; i < waiting; ++i)
    velmora::http::get_http_data(silent.url("/version"), [ended](fetch_outcome) { ++*ended; });
  // The jobs are started only after all twelve requests have reached the server, so the pool is
  // tried while the fetches wait.
  ASSERT_TRUE(turn_until([&] { return silent.requests().size() == waiting; }));

  // A plain int is enough: the worker only posts, and the increment runs on the thread that turns
  // the main context.
  int answered = 0;
  for (int i = 0; i < 16; ++i)
    velmora::shell::run_in_background(
        [&answered] { velmora::shell::post_to_main([&answered] { ++answered; }); });
  ASSERT_TRUE(turn_until([&] { return answered == 16; }));
  // Every job was answered while all the fetches still wait.
  EXPECT_EQ(*ended, 0);
  // The zero above could also mean that connections were dropped unnoticed; twelve open ones show
  // that the fetches are still waiting.
  EXPECT_EQ(silent.open_connections(), waiting);
}
