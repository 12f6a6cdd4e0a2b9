/*
 * Runs an httplib server on its own thread for tests that need a local HTTP or HTTPS target, and
 * reserves a port that refuses connections. Both LoopbackServer constructors hand a ready server
 * object to Impl, which registers the one GET handler, binds, starts the thread and waits until
 * the loop runs. Handlers add to the list of headers and authorizations() copies it, both under
 * the Impl's mutex.
 */
#include "support/loopback_server.hpp"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace quorvex_test {

struct LoopbackServer::Impl {
  Impl(std::unique_ptr<httplib::Server> server, std::string scheme, int status, std::string location = "")
      : server(std::move(server)), scheme(std::move(scheme)) {
    // The parameter of the same name has been moved from and is null here, so the body must go
    // through this->server.
    this->server->Get(".*", [this, status, location](const httplib::Request& request, httplib::Response& response) {
      {
        // httplib runs handlers on worker threads, so requests can arrive here side by side.
        const std::lock_guard lock(mutex);
        authorizations.push_back(request.get_header_value("Authorization"));
      }
      response.status = status;
      if (!location.empty()) response.set_header("Location", location);
    });
    // Binding before the thread starts means the port is known once the constructor returns.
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
  // stop() makes listen_after_bind return; without it the join would wait forever. Destroying a
  // thread that was not joined would end the process.
  impl_->server->stop();
  impl_->thread.join();
}

int LoopbackServer::port() const { return impl_->port; }

std::string LoopbackServer::url() const { return impl_->scheme + "://127.0.0.1:" + std::to_string(impl_->port) + "/"; }

std::vector<std::string> LoopbackServer::authorizations() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->authorizations;
}

RefusingPort::RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // With port zero the kernel chooses a free one. There is no listen call, and that is what makes
  // connections fail.
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // A constructor that throws gets no destructor call, so the socket is closed here.
    if (fd_ >= 0) ::close(fd_);
    throw std::runtime_error("cannot bind a port on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() { ::close(fd_); }

std::string RefusingPort::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

}  // namespace quorvex_test
