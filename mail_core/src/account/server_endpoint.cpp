/*
 * Converts a server address to text, JSON and a hash, and reads it back from JSON under the same
 * keys toJson writes.
 */
#include "account/server_endpoint.h"

namespace olvik {

QString ConnectionSecurity::wireName() const {
  return m_value == starttls ? QStringLiteral("starttls") : QStringLiteral("tls");
}

ConnectionSecurity ConnectionSecurity::parse(const QString &text) { return text == u"starttls" ? starttls : tls; }

QString ServerEndpoint::toString() const {
  return QStringLiteral("%1:%2 (%3)").arg(host).arg(port).arg(security.wireName());
}

json::Json ServerEndpoint::toJson() const {
  json::Json json = json::Json::object();
  json["host"] = json::utf8(host);
  json["port"] = port;
  json["security"] = json::utf8(security.wireName());
  return json;
}

ServerEndpoint ServerEndpoint::fromJson(const json::Json &json) {
  json::requireObject(json, "адрес сервера");
  ServerEndpoint endpoint;
  endpoint.host = json::requiredString(json, "host");
  const qint64 port = json::requiredInteger(json, "port");
  // Checked while still 64 bits wide: 4294967297 is rejected here, whereas narrowing it to int
  // first could yield 1. Port 0 is accepted.
  if (port < 0 || port > 65535) throw std::runtime_error("Неверные данные JSON: поле «port» вне допустимого диапазона");
  endpoint.port = int(port);
  const auto security = json.find("security");
  // A security that is not a string counts as missing, not as an error.
  endpoint.security = ConnectionSecurity::parse(
      security != json.end() && security->is_string() ? json::toQString(*security, "security") : QString());
  return endpoint;
}

// Covers the same three fields as operator==, so equal endpoints get equal hashes.
size_t qHash(const ServerEndpoint &endpoint, size_t seed) {
  return qHashMulti(seed, endpoint.host, endpoint.port, int(ConnectionSecurity::Value(endpoint.security)));
}

} // namespace olvik
