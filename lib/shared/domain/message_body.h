#pragma once

#include "remote/mail_attachment.h"

#include <QList>
#include <QString>

#include <optional>

namespace olvik {

// An attachment of a loaded body is described exactly as the server's
// attachment: the part to fetch, file name, media type and optional size, with
// the same JSON.
using AttachmentInfo = MailAttachment;

// A loaded message body as the offline store keeps it. A plain value; any thread.
struct MessageBody {
  std::optional<QString> html;
  std::optional<QString> plain;
  QList<AttachmentInfo> attachments;

  bool operator==(const MessageBody &) const = default;
};

} // namespace olvik
