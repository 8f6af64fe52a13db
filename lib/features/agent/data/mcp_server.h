#pragma once

#include "features/agent/domain/mcp_protocol.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <memory>
#include <stdexcept>

namespace olvik {

// "olvik.agent": failures of agent requests, as "MCP: " and the failure's text;
// never a token or a request body.
Q_DECLARE_LOGGING_CATEGORY(logAgent)

// The port was taken by another process (or another copy of the program).
class McpBindError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The loopback HTTP endpoint of the agent protocol: POST 127.0.0.1:<port>/mcp
// with the bearer token. HTTP runs on threads of its own; each request's head
// is checked there (McpRequestHead), its body read with the 1 MiB cap and
// parsed there, and only the decoded message crosses to the event loop, where
// the protocol answers it while the request thread waits, so a slow tool holds
// back no other request. Created stopped, started once, stopped once
// (forcibly: open connections are dropped); destruction stops it. Owned and
// driven on the event-loop thread.
class McpServer {
public:
  static constexpr quint16 kPort = 47811;
  // Connections served at once; more wait for a free one.
  static constexpr int kWorkers = 64;

  McpServer(std::shared_ptr<const McpProtocol> protocol, QString token, quint16 port = kPort);
  ~McpServer();
  McpServer(const McpServer &) = delete;
  McpServer &operator=(const McpServer &) = delete;

  // Binds 127.0.0.1:port (the port not shared with any other socket) and starts
  // serving; throws McpBindError when the port is taken, and then nothing is bound.
  void start();
  void stop();
  bool running() const { return m_running; }
  quint16 port() const { return m_port; }

private:
  struct Bound;

  std::shared_ptr<const McpProtocol> m_protocol;
  QString m_token;
  quint16 m_port;
  bool m_running = false;
  std::shared_ptr<Bound> m_bound;
};

} // namespace olvik
