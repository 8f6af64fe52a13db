#pragma once

#include "util/json_fields.h"

#include <QByteArray>
#include <QStringList>

namespace olvik {

// Mail that the relay sends over SMTP for an account it holds: the complete
// raw message and every envelope recipient. Sent only.
struct RelaySendRequest {
  QByteArray message;
  QStringList recipients;

  json::Json toJson() const;

  bool operator==(const RelaySendRequest &) const = default;
};

} // namespace olvik
