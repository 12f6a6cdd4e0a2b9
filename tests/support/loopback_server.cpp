#include "support/loopback_server.hpp"

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

namespace quorvex_test {

struct LoopbackServer::Impl {
  Impl(std::unique_ptr<httplib::Server> server, std::string scheme, int status, std::string location = "")
      : server(std::move(server)), scheme(std::move(scheme)) {
    this->server->Get(".*", [this, status, location](const httplib::Request& request, httplib::Response& response) {
      {
        const std::lock_guard lock(mutex);
        authorizations.push_back(request.get_header_value("Authorization"));
      }
      response.status = status;
      if (!location.empty()) response.set_header("Location", location);
    });
    port = this->server->bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { this->server->listen_after_bind(); });
    // A stop() before the loop runs would be missed and the join would hang.
    while (!this->server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  std::unique_ptr<httplib::Server> server;
  std::string scheme;
  int port = 0;
  std::thread thread;
  mutable std::mutex mutex;  // guards authorizations
  std::vector<std::string> authorizations;
};

LoopbackServer::LoopbackServer(int status, std::string location)
    : impl_(std::make_unique<Impl>(std::make_unique<httplib::Server>(), "http", status, std::move(location))) {}

LoopbackServer::LoopbackServer(X509* certificate, EVP_PKEY* key)
    : impl_(std::make_unique<Impl>(std::make_unique<httplib::SSLServer>(certificate, key), "https", 204)) {}

LoopbackServer::~LoopbackServer() {
  impl_->server->stop();
  impl_->thread.join();
}

int LoopbackServer::port() const { return impl_->port; }

std::string LoopbackServer::url() const { return impl_->scheme + "://127.0.0.1:" + std::to_string(impl_->port) + "/"; }

std::vector<std::string> LoopbackServer::authorizations() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->authorizations;
}

}  // namespace quorvex_test
