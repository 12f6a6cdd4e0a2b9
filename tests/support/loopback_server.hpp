// An HTTP server on 127.0.0.1 that answers every GET with one status (204
// unless given, with a Location when one is given), for scans whose
// reachability targets must never leave the machine; or the same over https
// with 204, presenting a certificate the test made. It keeps the
// Authorization header of each request.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>
#include <vector>

namespace quorvex_test {

class LoopbackServer {
 public:
  explicit LoopbackServer(int status = 204, std::string location = "");
  // Speaks https with `certificate` and its `key`, both still the caller's.
  LoopbackServer(X509* certificate, EVP_PKEY* key);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const;
  // "http://127.0.0.1:PORT/", or "https://…".
  std::string url() const;
  // One entry per request, in order ("" for a request without one).
  std::vector<std::string> authorizations() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A port on 127.0.0.1 that refuses every connection, as a target of a
// laptop that is offline does: it is bound, so no other program takes it
// while the object lives, and nothing ever listens on it.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  // "http://127.0.0.1:PORT/".
  std::string url() const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace quorvex_test
