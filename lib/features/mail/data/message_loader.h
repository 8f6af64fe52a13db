#pragma once

#include "features/accounts/domain/email_account.h"
#include "features/mail/data/message_content.h"
#include "util/single_flight.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace olvik {

class MailCache;
class MailGateway;
class MailStorage;

// Gives a message's body and the local files of its attachments: from the
// offline store when it holds them, else from the server through the mail
// gateway (storing what it fetched while offline storage is on). Failures of
// the server or of storing reach the caller; a removed account fails with
// "Ящик удалён". Lives as long as the service container; a load still under
// way when it goes ends without touching it or the store again. Event-loop
// thread.
class MessageLoader : public MessageContent {
public:
  static constexpr std::chrono::milliseconds kAttachmentTimeout{600'000};

  // The account list as it is now, asked for at every load.
  using Accounts = std::function<QList<EmailAccount>()>;

  MessageLoader(MailCache &cache, MailGateway &gateway, MailStorage &storage, Accounts accounts);

  QCoro::Task<MessageBody> body(MessageItem item) override;
  // Concurrent calls for one attachment share one download and one file write.
  QCoro::Task<AttachmentFile> downloadAttachment(MessageItem item, AttachmentInfo attachment) override;

  // A body without HTML whose plain text is HTML markup, shown as HTML.
  static MessageBody withHtmlFromPlain(MessageBody body);

private:
  QCoro::Task<AttachmentFile> downloadAttachmentNow(MessageItem item, AttachmentInfo attachment);

  MailCache &m_cache;
  MailGateway &m_gateway;
  MailStorage &m_storage;
  Accounts m_accounts;
  SingleFlight<QString, AttachmentFile> m_downloads; // by attachment key and file name
  // Expires with the loader: a load resumed after that must not reach the
  // cache, whose database may be gone with it.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace olvik
