// The one place where the program talks to the network: one HTTP GET of a
// plain-text document, its body handed back as text.
//
// Every call stands alone (its own client and connection, nothing kept) and
// blocks the calling thread until the exchange ends, so it runs on a worker.
// The request is HTTP/1.1 (also over TLS: no ALPN, never HTTP/2) with exactly
// two header fields, "Host" and "Accept: */*", plus "Referer" after a
// redirect; at most nine redirects in a row are followed. TLS checks the
// server against the system's trust store.
//
// Outcomes:
//   - a final status from 200 to 299, body read to its end: the body decoded
//     to text (charset of the Content-Type, byte-order mark, U+FFFD);
//   - the same, but the body breaks off: the text "<Malformed data>";
//   - no final response: "Erreur réseau : " and the client's error text;
//   - another final status: "Erreur réseau : " and the status text.
//
// The whole call is bounded by a time limit (30 seconds unless told
// otherwise): a server that accepts the connection and never answers ends in
// "Erreur réseau : error sending request for url (…): Operation timed out …",
// and a body that stalls past the limit counts as broken off.
#pragma once

#include <chrono>
#include <string>

#include "core/result.hpp"

namespace velmora::http {

inline constexpr std::chrono::milliseconds default_time_limit{30'000};
inline constexpr const char* network_error_prefix = "Erreur réseau : ";
inline constexpr const char* malformed_data_text = "<Malformed data>";

struct fetch_options {
  // A PEM file of the only certificates to trust, instead of the system's
  // store; tests use it for a certificate they make themselves.
  std::string ca_file;
  std::chrono::milliseconds time_limit = default_time_limit;
};

// Fetches `address` (an absolute http or https address). The error of a
// failure is the complete text the page shows, prefix included.
result<std::string> get_http_data(const std::string& address, const fetch_options& options = {});

}  // namespace velmora::http
