#pragma once

#include "shared/domain/message_body.h"
#include "shared/domain/message_item.h"

#include <QCoroTask>
#include <QString>

namespace olvik {

// A local file of an attachment, with the media type to hand on with it.
struct AttachmentFile {
  QString path;
  QString mediaType;

  bool operator==(const AttachmentFile &) const = default;
};

// What the reader and the compose screen need of a cached message: its body
// and local files of its attachments. MessageLoader gives them; screen tests
// stand in for it. Event-loop thread.
class MessageContent {
public:
  virtual ~MessageContent() = default;

  virtual QCoro::Task<MessageBody> body(MessageItem item) = 0;
  virtual QCoro::Task<AttachmentFile> downloadAttachment(MessageItem item, AttachmentInfo attachment) = 0;
};

} // namespace olvik
