// A small HTTP(S) server of the tests' own on 127.0.0.1: each connection, on
// a thread of its own, is read up to the end of its request head, the
// handler's bytes are written back as they are, then any further pieces the
// reply streams, and the connection is closed (or held open, for a server
// that never answers). With a certificate, it speaks TLS and records whether
// the client offered any ALPN protocol.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

struct received_request {
  std::string head;          // everything up to and including the blank line
  std::string request_line;  // "GET /x HTTP/1.1"
  std::string target() const;
  // The value of a field (name in any case), "" when absent.
  std::string field(const std::string& name) const;
};

struct canned_reply {
  std::string bytes;
  bool hold_open = false;  // keep the connection open, silent, until the server stops
  // Written after `bytes`, one piece at a time, `pause` apart, until it
  // answers an empty piece, the client goes or the server stops: an endless
  // body, a slow drip.
  std::function<std::string()> more;
  std::chrono::milliseconds pause{0};
};

// A self-signed certificate for 127.0.0.1, made now, and its PEM file.
class test_certificate {
 public:
  explicit test_certificate(const std::filesystem::path& folder);
  ~test_certificate();
  const std::string& ca_file() const { return m_ca_file; }
  void* key() const { return m_key; }
  void* cert() const { return m_cert; }

 private:
  void* m_key = nullptr;   // EVP_PKEY*
  void* m_cert = nullptr;  // X509*
  std::string m_ca_file;
};

class test_server {
 public:
  using handler = std::function<canned_reply(const received_request&)>;

  explicit test_server(handler h, const test_certificate* tls = nullptr);
  ~test_server();
  test_server(const test_server&) = delete;
  test_server& operator=(const test_server&) = delete;

  int port() const { return m_port; }
  // "http://127.0.0.1:<port><path>" ("https" with a certificate).
  std::string url(const std::string& path) const;
  std::vector<received_request> requests() const;
  bool alpn_offered() const { return m_alpn_offered.load(); }
  // Connections accepted and not yet closed by the server.
  int open_connections() const { return m_open.load(); }

 private:
  void serve();
  void answer(int fd);
  bool stopping(std::chrono::milliseconds wait) const;

  handler m_handler;
  void* m_tls = nullptr;  // SSL_CTX*
  int m_listen = -1;
  int m_stop[2] = {-1, -1};
  int m_port = 0;
  std::atomic<bool> m_alpn_offered{false};
  std::atomic<int> m_open{0};
  mutable std::mutex m_lock;
  std::vector<received_request> m_requests;
  std::vector<std::thread> m_connections;  // touched by the serving thread only
  std::thread m_thread;
};

// A port on 127.0.0.1 where nothing listens.
int closed_port();

}  // namespace velmora::testing
