#pragma once

#include "shared/domain/message_body.h"
#include "shared/domain/message_item.h"
#include "util/single_flight.h"

#include <QCoroTask>
#include <QString>

namespace olvik {

class AccountsController;
class MailCache;
class MailGateway;
class MailStorage;

// A local file of an attachment, with the media type to hand on with it.
struct AttachmentFile {
  QString path;
  QString mediaType;

  bool operator==(const AttachmentFile &) const = default;
};

// Gives a message's body and the local files of its attachments: from the
// offline store when it holds them, else from the server through the mail
// gateway (storing what it fetched while offline storage is on). Failures of
// the server or of storing reach the caller; a removed account fails with
// "Ящик удалён". Lives as long as the service container; event-loop thread.
class MessageLoader {
public:
  static constexpr std::chrono::milliseconds kAttachmentTimeout{600'000};

  MessageLoader(MailCache &cache, MailGateway &gateway, MailStorage &storage, AccountsController &accounts);

  QCoro::Task<MessageBody> body(MessageItem item);
  // Concurrent calls for one attachment share one download and one file write.
  QCoro::Task<AttachmentFile> downloadAttachment(MessageItem item, AttachmentInfo attachment);

  // A body without HTML whose plain text is HTML markup, shown as HTML.
  static MessageBody withHtmlFromPlain(MessageBody body);

private:
  QCoro::Task<AttachmentFile> downloadAttachmentNow(MessageItem item, AttachmentInfo attachment);

  MailCache &m_cache;
  MailGateway &m_gateway;
  MailStorage &m_storage;
  AccountsController &m_accounts;
  SingleFlight<QString, AttachmentFile> m_downloads; // by attachment key and file name
};

} // namespace olvik
