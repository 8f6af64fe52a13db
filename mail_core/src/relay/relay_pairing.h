#pragma once

#include "util/json_fields.h"

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <array>
#include <optional>

namespace olvik {

// Where a pairing stands, as the relay reports it. A plain value; any thread.
class RelayPairingStatus {
public:
  enum Value : quint8 { pending, approved, expired };
  static constexpr std::array<Value, 3> values{pending, approved, expired};

  constexpr RelayPairingStatus(Value value) : m_value(value) {}
  constexpr operator Value() const { return m_value; }

  QString wireName() const;
  // The status with exactly this wire name; anything else, a null text
  // included, is `expired`, so an unknown answer ends the wait.
  static RelayPairingStatus parse(const QString &text);

private:
  Value m_value;
};

// The pairing id and code that a pairing link carries.
struct RelayPairingLink {
  QString id;
  QString code;

  bool operator==(const RelayPairingLink &) const = default;
};

// A pairing the relay opened for this installation: the id to poll and the
// code that goes into the link the other device scans.
struct RelayPairing {
  QString id;
  QString code;
  QDateTime expiresAt; // UTC; ISO-8601 text on the wire, read strictly

  json::Json toJson() const;
  static RelayPairing fromJson(const json::Json &json);

  // The site's address with the path "/pair" and the query "id=…&c=…".
  QUrl link(const QUrl &site) const;
  // The id and code of a scanned link, when the trimmed text is a URI on the
  // site's host with the path exactly "/pair" and non-empty "id" and "c".
  // Scheme, port and further parameters are not looked at.
  static std::optional<RelayPairingLink> parseLink(QStringView scanned, const QUrl &site);

  bool operator==(const RelayPairing &) const = default;
};

} // namespace olvik
