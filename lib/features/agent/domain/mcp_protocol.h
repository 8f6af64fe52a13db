#pragma once

#include "features/agent/domain/mcp_tool.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace olvik {

// The JSON-RPC 2.0 dispatcher of the agent server: initialize, ping,
// tools/list and tools/call over a tool list asked for anew at every list and
// call, so a change of what agents may do applies from the next request on.
// Keeps nothing between requests. Event-loop thread; several messages may be
// handled at once.
class McpProtocol {
public:
  static constexpr const char *kDefaultProtocolVersion = "2025-06-18";

  McpProtocol(std::function<QList<McpTool>()> tools, QString version, QString instructions);

  // The response object for one decoded message, or none for a notification.
  QCoro::Task<std::optional<json::Json>> handle(json::Json message) const;

  // {"jsonrpc": "2.0", "id": id, "error": {"code": code, "message": message}}.
  static json::Json errorResponse(const json::Json &id, int code, const QString &message);

private:
  QCoro::Task<json::Json> callTool(json::Json params) const;

  std::function<QList<McpTool>()> m_tools;
  QString m_version;
  QString m_instructions;
};

// The text the server gives agents at initialize.
QString mcpInstructions();

} // namespace olvik
