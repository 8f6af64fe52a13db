#pragma once

#include <QByteArray>
#include <QString>

namespace olvik {

// What agents connect to, as the agent screen shows it.
inline constexpr char kAgentEndpoint[] = "http://127.0.0.1:47811/mcp";

// The command line that adds the server to a command-line agent client.
QString claudeCodeCommand(const QString &token);
// The JSON client configuration (two-space indentation) that reaches the server through mcp-remote.
QString mcpJsonConfig(const QString &token);
// 32 random bytes as base64url without padding: 43 characters.
QString encodeAgentToken(const QByteArray &bytes);

} // namespace olvik
