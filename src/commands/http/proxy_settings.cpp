/*
 * Collects proxy addresses as plain strings, checking with libcurl's address parser that an
 * environment value names a host before accepting it. run_proxies ties the readers together: it
 * fills one process-wide copy under a mutex, so threads that arrive during the first reading wait
 * for it and get the same answer. proxy_for then chooses from the copy the caller holds, without
 * the lock. The bypass list stays outside that copy.
 */
#include "commands/http/proxy_settings.hpp"

#include <curl/curl.h>
#include <gio/gio.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include "core/gobject_ptr.hpp"

namespace velmora::http {
namespace {

// A proxy address as given, when it names a host; a value without a scheme
// is an http proxy.
std::string usable_proxy(const char* value) {
  if (!value || !*value) return {};
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (!url) return {};
  // Guessing the scheme lets "cache:3128" parse, and the second flag admits schemes that libcurl
  // has no transfer for. Both serve the check alone: the value is returned as it was written.
  if (curl_url_set(url.get(), CURLUPART_URL, value,
                   CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return {};
  char* host = nullptr;
  if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host || !*host) {
    curl_free(host);
    return {};
  }
  curl_free(host);
  return value;
}

std::string first_usable(const environment_lookup& lookup, const char* upper, const char* lower) {
  std::string value = usable_proxy(lookup(upper));
  // A value that is set but names no host counts as missing, so the lower-case name still gets its
  // turn.
  return value.empty() ? usable_proxy(lookup(lower)) : value;
}

// GNOME's manual proxy settings, when the schema is installed and the mode
// is "manual". The bypass list and the automatic configuration are not read.
proxy_addresses desktop_proxies() {
  proxy_addresses found;
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return found;
  // g_settings_new aborts the process on a schema that is not installed.
  using schema_ptr = unique_handle<GSettingsSchema, g_settings_schema_unref>;
  // The handle is a probe, released at once; g_settings_new looks the schema up again.
  if (!schema_ptr(g_settings_schema_source_lookup(source, "org.gnome.system.proxy", TRUE)))
    return found;
  auto settings = gobject_ptr<GSettings>::adopt(g_settings_new("org.gnome.system.proxy"));
  gchar_ptr mode(g_settings_get_string(settings.get(), "mode"));
  if (g_strcmp0(mode.get(), "manual") != 0) return found;
  auto read = [&settings](const char* child_name) -> std::string {
    auto child = gobject_ptr<GSettings>::adopt(g_settings_get_child(settings.get(), child_name));
    gchar_ptr host(g_settings_get_string(child.get(), "host"));
    const int port = g_settings_get_int(child.get(), "port");
    if (!host || !*host || port <= 0) return {};
    return "http://" + std::string(host.get()) + ":" + std::to_string(port);
  };
  found.http = read("http");
  found.https = read("https");
  return found;
}

std::mutex s_lock;
std::optional<proxy_addresses> s_run_proxies;

}  // namespace

proxy_addresses proxies_from_environment(const environment_lookup& lookup) {
  proxy_addresses found;
  const char* cgi = lookup("REQUEST_METHOD");
  if (!cgi) found.http = first_usable(lookup, "HTTP_PROXY", "http_proxy");
  found.https = first_usable(lookup, "HTTPS_PROXY", "https_proxy");
  found.all = first_usable(lookup, "ALL_PROXY", "all_proxy");
  return found;
}

proxy_addresses run_proxies() {
  std::lock_guard<std::mutex> hold(s_lock);
  if (!s_run_proxies) {
    proxy_addresses found =
        proxies_from_environment([](const char* name) { return std::getenv(name); });
    // The desktop is asked when all three are empty, so ALL_PROXY alone keeps it out and the two
    // sources are never mixed.
    if (found.http.empty() && found.https.empty() && found.all.empty()) found = desktop_proxies();
    s_run_proxies = found;
  }
  // The copy is made before the lock is released, so a later reset cannot touch what the caller
  // holds.
  return *s_run_proxies;
}

std::string proxy_for(const proxy_addresses& proxies, bool https) {
  const std::string& specific = https ? proxies.https : proxies.http;
  return specific.empty() ? proxies.all : specific;
}

std::string no_proxy_hosts() {
  const char* value = std::getenv("NO_PROXY");
  if (!value || !*value) value = std::getenv("no_proxy");
  return value ? value : "";
}

void forget_run_proxies() {
  std::lock_guard<std::mutex> hold(s_lock);
  s_run_proxies.reset();
}

}  // namespace velmora::http
