/*
 * Accepts loopback connections and reads from them without sending a byte back. One thread runs
 * serve(), which polls the wake pipe, the listener and the open connections together and counts
 * whole requests and their closes. The wait methods sleep on those counts under the shared mutex,
 * while the list of connections stays local to the thread and needs no lock.
 */
#include "support/holding_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace quorvex_test {

namespace {

struct Connection {
  // serve() closes this by hand; -1 marks an entry to be dropped at the end of the round.
  int fd = -1;
  std::string received;
  bool held = false;
};

}  // namespace

HoldingServer::HoldingServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is still zero at the bind, so the kernel picks a free one and getsockname reads it
  // back.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

// The byte makes the endless poll return. The join comes before the closes because the thread uses
// these descriptors until it ends.
HoldingServer::~HoldingServer() {
  (void)::write(wake_[1], "x", 1);
  thread_.join();
  ::close(wake_[0]);
  ::close(wake_[1]);
  ::close(listener_);
}

std::string HoldingServer::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

bool HoldingServer::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // The counts never go down, so a wait that starts after the requests came in returns at once.
  return changed_.wait_for(lock, limit, [&] { return requests_ >= count; });
}

bool HoldingServer::wait_for_closes(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return closes_ >= count; });
}

void HoldingServer::serve() {
  std::vector<Connection> connections;
  while (true) {
    std::vector<pollfd> polled{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const auto& connection : connections) polled.push_back({connection.fd, POLLIN, 0});
    if (::poll(polled.data(), polled.size(), -1) < 0) continue;
    if (polled[0].revents != 0) break;
    if (polled[1].revents != 0) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) connections.push_back({fd, "", false});
    }
    // Entry 2 of the poll list belongs to connection 0. A connection accepted in this round sits
    // at the end without an entry, and erasing waits until after the loop, so the indexes keep
    // matching.
    for (std::size_t index = 2; index < polled.size(); ++index) {
      if (polled[index].revents == 0) continue;
      Connection& connection = connections[index - 2];
      char buffer[4096];
      const ssize_t got = ::recv(connection.fd, buffer, sizeof buffer, 0);
      const std::lock_guard lock(mutex_);
      if (got > 0) {
        connection.received.append(buffer, static_cast<std::size_t>(got));
        // The search covers all bytes so far, so a blank line split over two reads is still found.
        // The flag keeps later bytes from counting the request twice.
        if (!connection.held && connection.received.find("\r\n\r\n") != std::string::npos) {
          connection.held = true;
          ++requests_;
        }
      } else {
        // A client that leaves before its headers are complete does not count as a close.
        if (connection.held) ++closes_;
        ::close(connection.fd);
        connection.fd = -1;
      }
      changed_.notify_all();
    }
    std::erase_if(connections, [](const Connection& connection) { return connection.fd < 0; });
  }
  for (const auto& connection : connections) ::close(connection.fd);
}

}  // namespace quorvex_test
