#pragma once

#include "remote/flag_state.h"
#include "remote/folder_status.h"
#include "remote/mail_body.h"
#include "remote/mail_flag.h"
#include "remote/remote_folder.h"
#include "remote/sent_envelope.h"
#include "summary/mail_summary.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace olvik {

// The remote mail operations of one account: folders and messages on the server,
// addressed by folder path (as the server names it) and IMAP UID. Implemented
// over a logged-in IMAP connection and as calls to the relay service.
//
// A remote is created by the mail gateway and used only inside it, one operation
// at a time, on the event-loop thread. An operation that takes UIDs does nothing
// (and selects nothing) when the list is empty. Protocol and network failures
// reach the caller unchanged; the gateway decides about reconnecting.
// Coroutine parameters are values on purpose: callers' temporaries die at the
// first suspension.
class MailRemote {
public:
  virtual ~MailRemote() = default;

  // Every selectable folder with its role, in the server's order.
  virtual QCoro::Task<QList<RemoteFolder>> folders() = 0;
  // The folder's current UIDVALIDITY, UIDNEXT and message count.
  virtual QCoro::Task<FolderStatus> status(QString path) = 0;
  // Without a server call: the figures of the folder when it is still open on
  // this connection since they were reported and no message arrived in it or
  // left it meanwhile. Its UIDVALIDITY then still holds for every UID fetched
  // while it stays open (a server must end the session rather than change it).
  // None otherwise, and always for a remote that keeps nothing open.
  virtual std::optional<FolderStatus> heldStatus(const QString & /*path*/) const { return std::nullopt; }
  // Adds (value true) or removes the flag on the messages.
  virtual QCoro::Task<> setFlag(QString path, QList<qint64> uids, MailFlag flag, bool value) = 0;
  // The UIDs greater than or equal to firstUid, in the server's order.
  virtual QCoro::Task<QList<qint64>> uidsSince(QString path, qint64 firstUid) = 0;
  // The UIDs of the last `count` messages of the folder.
  virtual QCoro::Task<QList<qint64>> latestUids(QString path, int count) = 0;
  // Recipients and dates of the last `count` messages (for importing contacts).
  virtual QCoro::Task<QList<SentEnvelope>> recentRecipients(QString path, int count) = 0;
  // Whether a message with this Message-ID is in the folder.
  virtual QCoro::Task<bool> containsMessageId(QString path, QString messageId) = 0;
  // Stores a raw RFC 5322 message in the folder, marked seen.
  virtual QCoro::Task<> append(QString path, QByteArray rawMessage) = 0;
  // The decoded bytes of one body part, by its section number.
  virtual QCoro::Task<QByteArray> attachment(QString path, qint64 uid, QString fetchId) = 0;
  // The readable content of a message; knownSize is the summary's size (0 when unknown).
  virtual QCoro::Task<MailBody> body(QString path, qint64 uid, qint64 knownSize) = 0;
  // Removes the messages for good.
  virtual QCoro::Task<> deleteForever(QString path, QList<qint64> uids) = 0;
  // Moves the messages to the target folder.
  virtual QCoro::Task<> move(QString path, QList<qint64> uids, QString targetPath) = 0;
  // The flags of every message from firstUid on.
  virtual QCoro::Task<QMap<qint64, FlagState>> flags(QString path, qint64 firstUid) = 0;
  // The summaries of the messages, with previews.
  virtual QCoro::Task<QList<MailSummary>> summaries(QString path, QList<qint64> uids) = 0;
  // The UIDs of messages matching a free-text query.
  virtual QCoro::Task<QList<qint64>> searchText(QString path, QString query) = 0;
  // The UIDs below `uid`.
  virtual QCoro::Task<QList<qint64>> uidsBefore(QString path, qint64 uid) = 0;
};

} // namespace olvik
