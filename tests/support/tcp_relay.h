#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <utility>
#include <vector>

namespace olvik::test {

// A server that can be switched off under a running program: it forwards
// every connection on a loopback port of its own to the given upstream port,
// byte for byte (TLS passes through untouched). stopListening() refuses new
// connections and keeps serving the open ones, as a stopped server whose
// session processes live on does; shutDown() closes those too. It runs on a thread of its own, so a test blocked on the
// program keeps it moving.
class TcpRelay {
public:
  explicit TcpRelay(int upstreamPort) : m_upstream(upstreamPort) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0)
      return;
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    if (::pipe2(m_wake, O_CLOEXEC) != 0) return;
    m_thread = std::thread([this] { loop(); });
  }
  TcpRelay(const TcpRelay &) = delete;
  TcpRelay &operator=(const TcpRelay &) = delete;
  ~TcpRelay() {
    shutDown();
    for (int fd : m_wake)
      if (fd >= 0) ::close(fd);
  }

  // The port to connect to; 0 when the relay could not start.
  int port() const { return m_port; }

  // Synchronous: a connection attempt after it returns is refused.
  void stopListening() {
    if (m_listener >= 0) ::shutdown(m_listener, SHUT_RDWR);
  }

  void shutDown() {
    if (m_stopping.exchange(true)) return;
    if (m_wake[1] >= 0) {
      const char byte = 0;
      [[maybe_unused]] const auto written = ::write(m_wake[1], &byte, 1);
    }
    if (m_thread.joinable()) m_thread.join();
    if (m_listener >= 0) ::close(m_listener);
    m_listener = -1;
  }

private:
  static sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }

  void loop() {
    std::vector<std::pair<int, int>> pairs; // (client, upstream)
    bool listening = true;
    while (true) {
      std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {listening ? m_listener : -1, POLLIN, 0}};
      for (const auto &[client, upstream] : pairs) {
        fds.push_back({client, POLLIN, 0});
        fds.push_back({upstream, POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents) break;
      if (fds[1].revents) listening = accept(pairs);
      std::vector<std::pair<int, int>> alive;
      for (size_t i = 0; i < pairs.size(); ++i) {
        const auto [client, upstream] = pairs[i];
        const bool open = forward(fds[2 + 2 * i], client, upstream) && forward(fds[3 + 2 * i], upstream, client);
        if (open) {
          alive.push_back(pairs[i]);
        } else {
          ::close(client);
          ::close(upstream);
        }
      }
      pairs = std::move(alive);
    }
    for (const auto &[client, upstream] : pairs) {
      ::close(client);
      ::close(upstream);
    }
  }

  // False once the listener no longer listens.
  bool accept(std::vector<std::pair<int, int>> &pairs) const {
    const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return errno == EAGAIN || errno == EINTR || errno == ECONNABORTED;
    const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(m_upstream);
    if (upstream < 0 || ::connect(upstream, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
      ::close(client);
      if (upstream >= 0) ::close(upstream);
      return true;
    }
    pairs.emplace_back(client, upstream);
    return true;
  }

  // False once the source has closed or failed.
  static bool forward(const pollfd &ready, int from, int to) {
    if (!ready.revents) return true;
    char buffer[16384];
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got <= 0) return false;
    for (ssize_t sent = 0; sent < got;) {
      const ssize_t n = ::write(to, buffer + sent, static_cast<size_t>(got - sent));
      if (n <= 0) return false;
      sent += n;
    }
    return true;
  }

  int m_upstream;
  int m_listener = -1;
  int m_port = 0;
  int m_wake[2] = {-1, -1};
  std::atomic<bool> m_stopping{false};
  std::thread m_thread;
};

} // namespace olvik::test
