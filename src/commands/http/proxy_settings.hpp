// Which proxy a fetch goes through. The environment's variables come first:
// HTTP_PROXY for http addresses, HTTPS_PROXY for https addresses, ALL_PROXY
// for both when the specific one is missing, each under its lower-case name
// when the upper-case one is missing or unusable, and HTTP_PROXY not at all
// when REQUEST_METHOD is set (a CGI program cannot trust it). When none of
// them names a proxy, the desktop's manual proxy settings (GNOME's
// org.gnome.system.proxy, when that schema is installed) serve instead.
// These are read once per run; NO_PROXY (or no_proxy) is read at every fetch.
#pragma once

#include <functional>
#include <string>

namespace velmora::http {

struct proxy_addresses {
  std::string http;   // for http addresses, "" for none
  std::string https;  // for https addresses
  std::string all;    // for both, when the specific one is empty
};

using environment_lookup = std::function<const char*(const char*)>;

// Reads the proxy variables through `lookup` (getenv in the program); a
// value counts when it parses as an address with a host, a bare "host:port"
// taken as http.
proxy_addresses proxies_from_environment(const environment_lookup& lookup);

// The addresses of this run: read on the first call, under a lock, and kept.
proxy_addresses run_proxies();

// The proxy for an address of the given scheme, "" for a direct connection.
std::string proxy_for(const proxy_addresses& proxies, bool https);

// The hosts to reach without a proxy, as NO_PROXY lists them (read now).
std::string no_proxy_hosts();

// For tests: the next run_proxies() reads the environment again.
void forget_run_proxies();

}  // namespace velmora::http
