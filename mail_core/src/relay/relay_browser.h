#pragma once

#include "util/json_fields.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace olvik {

// A browser paired with this installation, as the relay lists it. Every field
// is optional and dates are read leniently: a browser with odd data is still
// listed (and can still be signed out).
struct RelayBrowser {
  std::optional<QString> id;
  std::optional<QString> browser; // the browser's own name for itself
  std::optional<QString> os;
  std::optional<QDateTime> pairedAt;   // UTC
  std::optional<QDateTime> lastSeenAt; // UTC

  json::Json toJson() const;
  static RelayBrowser fromJson(const json::Json &json);

  bool operator==(const RelayBrowser &) const = default;
};

} // namespace olvik
