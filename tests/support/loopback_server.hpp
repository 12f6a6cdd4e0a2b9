// An HTTP server on 127.0.0.1 that answers every GET with 204, for scans
// whose reachability targets must never leave the machine; or the same over
// https, presenting a certificate the test made.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>

namespace quorvex_test {

class LoopbackServer {
 public:
  LoopbackServer();
  // Speaks https with `certificate` and its `key`, both still the caller's.
  LoopbackServer(X509* certificate, EVP_PKEY* key);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // "http://127.0.0.1:PORT/", or "https://…".
  std::string url() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvex_test
