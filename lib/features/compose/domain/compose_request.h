#pragma once

#include "features/compose/domain/outgoing_message.h"
#include "shared/domain/message_body.h"
#include "shared/domain/message_item.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace olvik {

// The kind of message the compose screen writes.
enum class ComposeMode { blank, reply, replyAll, forward };

// What the compose screen opens with: the route "/compose" carries it as its
// extra value (a QVariant holding a ComposeRequest; none means a blank
// request). QML reads the simple fields; the compose view-model takes the whole
// value with qvariant_cast. A plain value; any thread.
struct ComposeRequest {
  Q_GADGET
  Q_PROPERTY(int mode READ modeIndex)
  Q_PROPERTY(bool restored READ isRestored)
  Q_PROPERTY(QString accountId READ accountIdText)
  Q_PROPERTY(QString subject READ subjectText)
  Q_PROPERTY(QString body READ bodyText)

public:
  ComposeMode mode = ComposeMode::blank;
  std::optional<OutgoingMessage> restoredMessage = std::nullopt;
  std::optional<MessageItem> source = std::nullopt;
  std::optional<QString> quotedText = std::nullopt;
  QList<AttachmentInfo> sourceAttachments;
  std::optional<QString> accountId = std::nullopt;
  QList<MailContact> to, cc, bcc;
  std::optional<QString> subject = std::nullopt;
  std::optional<QString> body = std::nullopt;
  QList<OutgoingAttachment> attachments;

  // A blank request from a mailto link: recipients from the path and then "to",
  // "cc", "bcc"; "subject" and "body" as given. Parameter names are compared in
  // lower case, the last of one name wins, "+" in values reads as a blank. The
  // subject is made one line, so a link cannot add header lines.
  static ComposeRequest mailto(const QUrl &uri);
  // The request that reopens a message taken back from the outbox: a reply when
  // it answers a message, else blank; the message carries everything else.
  static ComposeRequest restore(const OutgoingMessage &message);

  int modeIndex() const { return static_cast<int>(mode); }
  bool isRestored() const { return restoredMessage.has_value(); }
  QString accountIdText() const { return accountId.value_or(QString()); }
  QString subjectText() const { return subject.value_or(QString()); }
  QString bodyText() const { return body.value_or(QString()); }

  bool operator==(const ComposeRequest &) const = default;
};

} // namespace olvik

Q_DECLARE_METATYPE(olvik::ComposeRequest)
