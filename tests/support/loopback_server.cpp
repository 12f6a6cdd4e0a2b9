#include "support/loopback_server.hpp"

#include <httplib.h>

#include <chrono>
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
  // A stop() before the loop runs would be missed and the join would hang.
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
  impl_->server.stop();
  impl_->thread.join();
}

std::string LoopbackServer::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port) + "/"; }

}  // namespace quorvex_test
