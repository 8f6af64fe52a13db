/*
 * Renders the agent token and kAgentEndpoint into text a client can take over: a shell command, a
 * JSON configuration and the token's own printable form.
 */
#include "features/agent/domain/agent_snippets.h"

#include "util/json_fields.h"

namespace olvik {

QString claudeCodeCommand(const QString &token) {
  // The two-argument arg() fills both places in a single pass, so a "%1" inside a value would stay
  // as it is.
  return QStringLiteral("claude mcp add --transport http olvik %1 --header \"Authorization: Bearer %2\"")
      .arg(QLatin1String(kAgentEndpoint), token);
}

QString mcpJsonConfig(const QString &token) {
  json::Json args = json::Json::array(
      {"-y", "mcp-remote", kAgentEndpoint, "--header", json::utf8(QStringLiteral("Authorization: Bearer ") + token)});
  json::Json server = json::Json::object();
  server["command"] = "npx";
  server["args"] = std::move(args);
  json::Json servers = json::Json::object();
  servers["olvik"] = std::move(server);
  json::Json config = json::Json::object();
  config["mcpServers"] = std::move(servers);
  return QString::fromStdString(config.dump(2));
}

QString encodeAgentToken(const QByteArray &bytes) {
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace olvik
