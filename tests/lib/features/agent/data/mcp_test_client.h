#pragma once

#include "support/sync_test_support.h"

#include <QTcpServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <string>

namespace olvik::test {

// A loopback port nobody listens on at the moment of asking.
inline quint16 freeLoopbackPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

// One status line, the headers and the body of an HTTP answer.
struct HttpAnswer {
  int status = 0;
  std::string headers; // lower-cased, "name: value\r\n" each
  std::string body;
  bool has(const std::string &line) const { return headers.find(line + "\r\n") != std::string::npos; }
};

// A raw HTTP/1.1 connection to 127.0.0.1:port, so a test can send exactly the
// bytes it means (repeated headers, a body of a given size) and keep the
// connection for a second request. The exchange runs on a thread of its own
// while the event loop, where the server answers, goes on.
class RawHttp {
public:
  explicit RawHttp(quint16 port) {
    m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_connected = ::connect(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  }
  ~RawHttp() { ::close(m_socket); }
  bool connected() const { return m_connected; }

  // Sends the bytes and waits (spinning the event loop) for one answer; status 0 when the connection ended first.
  HttpAnswer exchange(const std::string &request) {
    auto pending = std::async(std::launch::async, [this, request] { return exchangeBlocking(request); });
    spinUntil([&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return pending.get();
  }

  static std::string post(const std::string &body, const std::string &extraHeaders,
                          const std::string &token = "good-token") {
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
           "\r\nContent-Type: application/json\r\n" + extraHeaders + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  }
  static std::string post(const std::string &body) { return post(body, ""); }

  // The same without the event loop, for a thread of the test's own.
  HttpAnswer exchangeBlocking(const std::string &request) {
    for (size_t sent = 0; sent < request.size();) {
      const ssize_t n = ::send(m_socket, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += size_t(n);
    }
    HttpAnswer answer;
    size_t headerEnd;
    while ((headerEnd = m_buffer.find("\r\n\r\n")) == std::string::npos)
      if (!readMore()) return answer;
    const std::string head = m_buffer.substr(0, headerEnd + 2);
    answer.status = std::stoi(head.substr(9, 3));
    // Values keep their case; only the names are lower-cased.
    answer.headers = head.substr(head.find("\r\n") + 2);
    std::string lowered;
    for (size_t i = 0; i < answer.headers.size();) {
      const size_t end = answer.headers.find("\r\n", i);
      std::string line = answer.headers.substr(i, end - i);
      const size_t colon = line.find(':');
      for (size_t k = 0; k < colon && colon != std::string::npos; ++k)
        line[k] = char(std::tolower(static_cast<unsigned char>(line[k])));
      lowered += line + "\r\n";
      i = end + 2;
    }
    answer.headers = lowered;
    size_t length = 0;
    const size_t at = lowered.find("content-length: ");
    if (at != std::string::npos) length = std::stoul(lowered.substr(at + 16));
    m_buffer.erase(0, headerEnd + 4);
    while (m_buffer.size() < length)
      if (!readMore()) break;
    answer.body = m_buffer.substr(0, length);
    m_buffer.erase(0, std::min(length, m_buffer.size()));
    return answer;
  }

private:
  bool readMore() {
    char chunk[65536];
    const ssize_t n = ::recv(m_socket, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    m_buffer.append(chunk, size_t(n));
    return true;
  }

  int m_socket = -1;
  bool m_connected = false;
  std::string m_buffer;
};

} // namespace olvik::test
