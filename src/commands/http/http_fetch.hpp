// The one place where the program talks to the network: one HTTP GET of a
// plain-text document, its body handed back as text.
//
// Every call stands alone (its own client and connection, nothing kept). It
// holds no thread while it waits: the exchange runs on the calling thread's
// main context (libcurl's multi interface, its sockets and timer watched by
// one GSource of the call's own), so any number of waiting fetches delays
// nothing else, and the outcome comes back on that same context. The request
// is HTTP/1.1 (also over TLS: no ALPN, never HTTP/2) with exactly two header
// fields, "Host" and "Accept: */*", plus "Referer" after a redirect; at most
// nine redirects in a row are followed. TLS checks the server against the
// system's trust store.
//
// Outcomes:
//   - a final status from 200 to 299, body read to its end: the body decoded
//     to text (charset of the Content-Type, byte-order mark, U+FFFD);
//   - the same, but the body breaks off: the text "<Malformed data>";
//   - no final response: "Erreur réseau : " and the client's error text;
//   - another final status: "Erreur réseau : " and the status text;
//   - a response past its size limit: "Erreur réseau : " and "le document
//     reçu de <address> dépasse la taille maximale de 1 Mio (1048576
//     octets)", or "l'en-tête reçu de <address> dépasse la taille maximale
//     de 64 Kio (65536 octets)".
//
// Size: a version text and a change log are a few kilobytes, so a fetch
// keeps at most max_document_size (1 MiB) of a body and max_head_size
// (64 KiB) of the response heads of one request, interim heads included. A
// body that declares a larger Content-Length is refused as soon as its head
// has ended; one without a length, or chunked, as soon as its bytes pass the
// limit; a head as soon as its lines do. The head's limit lies below
// libcurl's own (100 KiB for one header line, 300 KiB for a head); a line
// that libcurl refuses before the fetch sees it gets the same refusal. What
// the page receives, its decoding and its delivery thus stay small whatever
// the server sends.
//
// The whole call is bounded by a time limit (30 seconds unless told
// otherwise): a server that accepts the connection and never answers ends in
// "Erreur réseau : error sending request for url (…): Operation timed out …",
// and a body that stalls past the limit counts as broken off.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "core/result.hpp"

namespace velmora::http {

inline constexpr std::chrono::milliseconds default_time_limit{30'000};
inline constexpr std::size_t max_document_size = 1024 * 1024;
inline constexpr std::size_t max_head_size = 64 * 1024;
inline constexpr const char* network_error_prefix = "Erreur réseau : ";
inline constexpr const char* malformed_data_text = "<Malformed data>";

struct fetch_options {
  // A PEM file of the only certificates to trust, instead of the system's
  // store; tests use it for a certificate they make themselves.
  std::string ca_file;
  std::chrono::milliseconds time_limit = default_time_limit;
};

// The outcome of a fetch: the text, or the complete error text the page
// shows, prefix included.
using fetch_outcome = result<std::string>;
using fetch_done = std::function<void(fetch_outcome)>;

// Starts fetching `address` (an absolute http or https address) and returns
// at once. `done` runs exactly once, later, on the main context that was the
// calling thread's default when the call was made (the process's main loop
// for the program), and only while that context is iterated.
void get_http_data(const std::string& address, fetch_done done, const fetch_options& options = {});

}  // namespace velmora::http
