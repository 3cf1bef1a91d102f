#include "test_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>

#include "core/encoding.hpp"

namespace velmora::testing {
namespace {

int listen_on_loopback(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0)
    throw std::runtime_error("the test server cannot listen");
  // The port was left at 0, which lets the system pick a free one; getsockname tells which.
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  port = ntohs(address.sin_port);
  return fd;
}

// OpenSSL calls this only when the client sent ALPN, so the call itself is the signal. NOACK
// continues the handshake without choosing a protocol.
int record_alpn(SSL*, const unsigned char**, unsigned char*, const unsigned char*, unsigned,
                void* flag) {
  static_cast<std::atomic<bool>*>(flag)->store(true);
  return SSL_TLSEXT_ERR_NOACK;
}

}  // namespace

std::string received_request::target() const {
  // "GET /a HTTP/1.1" gives "/a"; with fewer than two spaces the result is empty.
  std::size_t a = request_line.find(' '), b = request_line.rfind(' ');
  return a == std::string::npos || b <= a ? "" : request_line.substr(a + 1, b - a - 1);
}

std::string received_request::field(const std::string& name) const {
  // Starting at the first line end keeps the request line from being taken for a field. The first
  // match wins, and an absent field looks the same as an empty one.
  std::size_t start = head.find("\r\n");
  while (start != std::string::npos && start + 2 < head.size()) {
    std::size_t end = head.find("\r\n", start + 2);
    std::string line = head.substr(start + 2, end - start - 2);
    std::size_t colon = line.find(':');
    if (colon != std::string::npos &&
        core::ascii_lower(line.substr(0, colon)) == core::ascii_lower(name)) {
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      return value;
    }
    start = end;
  }
  return "";
}

test_certificate::test_certificate(const std::filesystem::path& folder) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  // Versions count from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer and subject are the same, so the certificate is its own CA and the one PEM file
  // verifies it.
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  // Clients connect by address, so the alternative names need an IP entry.
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                            std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    // The certificate takes a copy, so the extension is freed here.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Signing comes last because the signature covers everything set above.
  X509_sign(cert, key, EVP_sha256());
  m_key = key;
  m_cert = cert;
  m_ca_file = (folder / "test-ca.pem").string();
  FILE* out = std::fopen(m_ca_file.c_str(), "w");
  PEM_write_X509(out, cert);
  std::fclose(out);
}

test_certificate::~test_certificate() {
  X509_free(static_cast<X509*>(m_cert));
  EVP_PKEY_free(static_cast<EVP_PKEY*>(m_key));
}

test_server::test_server(handler h, const test_certificate* tls) : m_handler(std::move(h)) {
  // A client that stops reading early closes the connection under a write:
  // that must fail the write, not end the test program.
  std::signal(SIGPIPE, SIG_IGN);
  if (tls) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx, static_cast<X509*>(tls->cert()));
    SSL_CTX_use_PrivateKey(ctx, static_cast<EVP_PKEY*>(tls->key()));
    SSL_CTX_set_alpn_select_cb(ctx, &record_alpn, &m_alpn_offered);
    m_tls = ctx;
  }
  m_listen = listen_on_loopback(m_port);
  if (pipe(m_stop) != 0) throw std::runtime_error("no pipe");
  // Started last, since serve() uses the sockets, the pipe and the TLS context at once.
  m_thread = std::thread([this] { serve(); });
}

// The byte wakes serve() and each connection waiting in stopping(). The join must come before the
// closes: serve() joins the connection threads first, so none still uses what is released here.
test_server::~test_server() {
  (void)!write(m_stop[1], "x", 1);
  m_thread.join();
  close(m_listen);
  close(m_stop[0]);
  close(m_stop[1]);
  SSL_CTX_free(static_cast<SSL_CTX*>(m_tls));
}

std::string test_server::url(const std::string& path) const {
  return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<received_request> test_server::requests() const {
  // Connection threads may still be adding records, so the copy is made under the lock.
  std::lock_guard<std::mutex> hold(m_lock);
  return m_requests;
}

void test_server::serve() {
  for (;;) {
    pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
    poll(fds, 2, -1);
    if (fds[1].revents) break;
    int fd = accept(m_listen, nullptr, nullptr);
    if (fd < 0) continue;
    ++m_open;
    m_connections.emplace_back([this, fd] {
      answer(fd);
      close(fd);
      --m_open;
    });
  }
  for (auto& connection : m_connections) connection.join();
}

// Whether the server is stopping, waiting up to `wait` for it.
bool test_server::stopping(std::chrono::milliseconds wait) const {
  pollfd stop{m_stop[0], POLLIN, 0};
  return poll(&stop, 1, static_cast<int>(wait.count())) > 0;
}

void test_server::answer(int fd) {
  SSL* ssl = nullptr;
  if (m_tls) {
    ssl = SSL_new(static_cast<SSL_CTX*>(m_tls));
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      return;
    }
  }
  auto read_some = [&](char* buffer, int size) {
    return ssl ? SSL_read(ssl, buffer, size) : static_cast<int>(read(fd, buffer, size));
  };
  received_request request;
  char buffer[4096];
  // Also ends when the client leaves early; whatever arrived, even nothing, is then recorded.
  while (request.head.find("\r\n\r\n") == std::string::npos) {
    int n = read_some(buffer, sizeof buffer);
    if (n <= 0) break;
    request.head.append(buffer, static_cast<std::size_t>(n));
  }
  request.request_line = request.head.substr(0, request.head.find("\r\n"));
  {
    // Recording before replying means a test that has its outcome also finds the request. The
    // block frees the lock before the handler runs.
    std::lock_guard<std::mutex> hold(m_lock);
    m_requests.push_back(request);
  }
  canned_reply reply = m_handler(request);
  auto send_all = [&](const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      // A write may take only part of the bytes, so the rest is sent in further rounds.
      int n =
          ssl ? SSL_write(ssl, bytes.data() + sent, static_cast<int>(bytes.size() - sent))
              : static_cast<int>(send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL));
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  };
  bool open = send_all(reply.bytes);
  // stopping() doubles as the pause between pieces, so a drip ends as soon as the server is
  // destroyed.
  while (open && reply.more && !stopping(reply.pause)) {
    std::string piece = reply.more();
    open = !piece.empty() && send_all(piece);
  }
  // A wait of -1 makes poll wait without limit, until the destructor's byte arrives.
  if (reply.hold_open) stopping(std::chrono::milliseconds(-1));
  if (ssl) {
    SSL_shutdown(ssl);
    SSL_free(ssl);
  }
}

// Nothing reserves the port after the close, so it should be used at once.
int closed_port() {
  int port = 0;
  int fd = listen_on_loopback(port);
  close(fd);
  return port;
}

}  // namespace velmora::testing
