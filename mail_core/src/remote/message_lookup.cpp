/*
 * Asks a remote for a message by its Message-ID and reads that id from raw bytes, trimming it in
 * both places so that the two agree.
 */
#include "remote/message_lookup.h"

#include "mime/mime_message.h"

namespace olvik {

QCoro::Task<bool> folderHoldsMessage(MailRemote &remote, QString path, QString messageId) {
  if (messageId.trimmed().isEmpty()) co_return false;
  auto looking = remote.containsMessageId(path, messageId.trimmed());
  co_return co_await looking;
}

QString messageIdOf(const QByteArray &rawMessage) {
  return MimeMessage::parse(rawMessage).header("Message-ID").trimmed();
}

} // namespace olvik
