#include "support/loopback_server.hpp"

#include <httplib.h>

#include <chrono>
#include <thread>
#include <utility>

namespace quorvex_test {

struct LoopbackServer::Impl {
  Impl(std::unique_ptr<httplib::Server> server, std::string scheme)
      : server(std::move(server)), scheme(std::move(scheme)) {
    this->server->Get(".*", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
    port = this->server->bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { this->server->listen_after_bind(); });
    // A stop() before the loop runs would be missed and the join would hang.
    while (!this->server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  std::unique_ptr<httplib::Server> server;
  std::string scheme;
  int port = 0;
  std::thread thread;
};

LoopbackServer::LoopbackServer() : impl_(std::make_unique<Impl>(std::make_unique<httplib::Server>(), "http")) {}

LoopbackServer::LoopbackServer(X509* certificate, EVP_PKEY* key)
    : impl_(std::make_unique<Impl>(std::make_unique<httplib::SSLServer>(certificate, key), "https")) {}

LoopbackServer::~LoopbackServer() {
  impl_->server->stop();
  impl_->thread.join();
}

std::string LoopbackServer::url() const { return impl_->scheme + "://127.0.0.1:" + std::to_string(impl_->port) + "/"; }

}  // namespace quorvex_test
