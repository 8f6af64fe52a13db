#pragma once

#include "util/json_fields.h"

#include <QString>

#include <optional>

namespace olvik {

// An attachment of a message on the server, fetched later by its section number.
// A plain value; any thread.
struct MailAttachment {
  QString fetchId; // the IMAP body-section number, e.g. "2" or "1.3"
  QString fileName;
  QString mediaType;          // e.g. "application/pdf"
  std::optional<qint64> size; // decoded bytes, when known

  json::Json toJson() const;
  // Requires "fetchId", "fileName" and "mediaType"; "size" is any number.
  static MailAttachment fromJson(const json::Json &json);

  bool operator==(const MailAttachment &) const = default;
};

} // namespace olvik
