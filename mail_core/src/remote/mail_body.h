#pragma once

#include "remote/inline_part.h"
#include "remote/mail_attachment.h"
#include "util/json_fields.h"

#include <QList>
#include <QString>

#include <optional>

namespace olvik {

// The readable content of a message: its HTML (inline images left as "cid:"
// references, the pictures they name in `inlineParts`, each once) and plain
// text, and its attachments left on the server. A plain value; any thread.
struct MailBody {
  std::optional<QString> html;
  std::optional<QString> plain;
  QList<MailAttachment> attachments;
  QList<InlinePart> inlineParts{};

  // The JSON carries no inline parts: a remote answering in JSON writes its
  // pictures into the HTML as data: addresses.
  json::Json toJson() const;
  // "html" and "plain" are optional; a missing "attachments" is the empty list.
  static MailBody fromJson(const json::Json &json);

  bool operator==(const MailBody &) const = default;
};

} // namespace olvik
