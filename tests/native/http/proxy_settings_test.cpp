/*
 * Checks how proxy variables become one proxy address for http and one for https. The environment
 * is a map that proxies_from_environment reads through a lookup function, so the process's own
 * variables play no part. proxy_for then picks the address by scheme, with "" for none.
 */
#include "commands/http/proxy_settings.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

using velmora::http::proxies_from_environment;
using velmora::http::proxy_for;

namespace {

velmora::http::proxy_addresses read(const std::map<std::string, std::string>& env) {
  // nullptr stands for an unset variable, as with getenv. The other pointers lead into the map's
  // strings, so the map must stay unchanged during the call.
  return proxies_from_environment([&env](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
}

}  // namespace

// A CGI server passes a request's Proxy field on as HTTP_PROXY, so when REQUEST_METHOD is set both
// spellings of that variable are ignored.
TEST(proxy_settings, environment_variables_choose_the_proxy_by_scheme) {
  struct {
    const char* what;
    std::map<std::string, std::string> env;
    const char* for_http;
    const char* for_https;
  } cases[] = {
      {"none", {}, "", ""},
      {"upper-case http", {{"HTTP_PROXY", "http://p:1"}}, "http://p:1", ""},
      {"lower-case http", {{"http_proxy", "http://p:2"}}, "http://p:2", ""},
      {"upper wins over lower",
       {{"HTTP_PROXY", "http://a:1"}, {"http_proxy", "http://b:1"}},
       "http://a:1",
       ""},
      {"an unusable upper value falls back to lower",
       {{"HTTP_PROXY", "http://"}, {"http_proxy", "http://b:1"}},
       "http://b:1",
       ""},
      {"a bare host and port", {{"HTTPS_PROXY", "proxy.lan:3128"}}, "", "proxy.lan:3128"},
      {"all for both", {{"ALL_PROXY", "socks5://s:9"}}, "socks5://s:9", "socks5://s:9"},
      {"specific before all",
       {{"ALL_PROXY", "http://all:1"}, {"https_proxy", "http://tls:1"}},
       "http://all:1",
       "http://tls:1"},
      {"a CGI request ignores HTTP_PROXY",
       {{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "http://evil:1"}, {"http_proxy", "http://e:1"}},
       "",
       ""},
      {"a CGI request keeps HTTPS_PROXY",
       {{"REQUEST_METHOD", "GET"}, {"HTTPS_PROXY", "http://t:1"}},
       "",
       "http://t:1"},
  };
  for (const auto& c : cases) {
    auto found = read(c.env);
    // The flag is true for https.
    EXPECT_EQ(proxy_for(found, false), c.for_http) << c.what;
    EXPECT_EQ(proxy_for(found, true), c.for_https) << c.what;
  }
}
