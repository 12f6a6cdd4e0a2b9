#include "support/loopback_server.hpp"

#include <httplib.h>

#include <thread>

namespace quorvex_test {

struct LoopbackServer::Impl {
  httplib::Server server;
  int port = 0;
  std::thread thread;
};

LoopbackServer::LoopbackServer() : impl_(std::make_unique<Impl>()) {
  impl_->server.Get(".*", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
  impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
}

LoopbackServer::~LoopbackServer() {
  impl_->server.stop();
  impl_->thread.join();
}

std::string LoopbackServer::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port) + "/"; }

}  // namespace quorvex_test
