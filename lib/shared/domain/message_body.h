#pragma once

#include "remote/inline_part.h"
#include "remote/mail_attachment.h"

#include <QList>
#include <QString>

#include <optional>

namespace olvik {

// An attachment of a loaded body is described exactly as the server's
// attachment: the part to fetch, file name, media type and optional size, with
// the same JSON.
using AttachmentInfo = MailAttachment;

// A loaded message body as the offline store keeps it: the HTML keeps its
// "cid:" references, the pictures they name are in `inlineParts`, each once.
// A plain value; any thread.
struct MessageBody {
  std::optional<QString> html;
  std::optional<QString> plain;
  QList<AttachmentInfo> attachments;
  QList<InlinePart> inlineParts{};

  bool operator==(const MessageBody &) const = default;
};

// A body's inline parts as one value, for a QVariant that crosses QML: a bare
// QList there is unpacked into an array of its items, which no longer
// converts back, and the view would get no pictures.
struct InlinePartList {
  QList<InlinePart> parts;

  bool operator==(const InlinePartList &) const = default;
};

} // namespace olvik
