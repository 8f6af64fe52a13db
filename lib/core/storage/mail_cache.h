#pragma once

#include "classification/mail_category.h"
#include "summary/mail_contact.h"
#include "summary/mail_summary.h"
#include "remote/mailbox_role.h"
#include "remote/flag_state.h"
#include "remote/sent_envelope.h"
#include "classification/sender_rule.h"
#include "shared/domain/mail_folder.h"
#include "shared/domain/mailbox_state.h"
#include "shared/domain/message_body.h"
#include "shared/domain/message_item.h"
#include "shared/domain/message_ref.h"
#include "util/clock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace olvik {

class MailDatabase;

// The size of one stored body, for the offline-storage budget.
struct BodySize {
  qint64 bytes = 0;
  MessageRef ref;
  qint64 usedAt = 0; // milliseconds since the epoch of the last use

  bool operator==(const BodySize &) const = default;
};

// The local mail cache: messages, folders with their synchronisation state,
// loaded bodies, contacts the user wrote to and sender rules, all in mail.db.
// A stateless layer of SQL: every call is one query or one batch, awaited on
// the event loop. Writes run on the database's writer thread; queries on its
// read-only connection, beside the writes, and see every write that completed
// before they were asked. A batch commits whole or not at all. Writes that
// change what message or folder lists show call onChange on the event loop
// after they committed, when readers see them (a failed write never does).
// Lives on the event-loop thread as long as the service container; SQL errors
// reach the caller as exceptions.
class MailCache {
public:
  // One message to store: its classification and its summary.
  using Record = std::pair<Classification, MailSummary>;

  // UIDs go into DELETE … IN (…) in chunks of this many, below the engine's
  // limit on parameters.
  static constexpr int kDeleteChunk = 500;

  MailCache(std::shared_ptr<MailDatabase> database, std::function<void()> onChange,
            const Clock &clock = Clock::system());

  // Messages.
  QCoro::Task<> upsertMessages(QString accountId, QString mailbox, MailboxRole role, qint64 uidValidity,
                               QList<Record> records);
  QCoro::Task<> updateFlags(QString accountId, QString mailbox, QMap<qint64, FlagState> flags);
  QCoro::Task<> deleteMessages(QString accountId, QString mailbox, QList<qint64> uids);
  QCoro::Task<> clearMailbox(QString accountId, QString mailbox);
  QCoro::Task<> deleteAccount(QString accountId);
  // With a Message-ID, every copy of the message in the account (Gmail's label
  // copies) changes too.
  QCoro::Task<> setSeen(MessageRef ref, bool seen, std::optional<QString> messageId = std::nullopt);
  QCoro::Task<> setFlagged(MessageRef ref, bool flagged, std::optional<QString> messageId = std::nullopt);
  QCoro::Task<> updateClassification(MessageRef ref, Classification classification);
  // Many rows re-classified at once: one transaction, one bump; nothing for none.
  QCoro::Task<> updateClassifications(QList<std::pair<MessageRef, Classification>> changes);

  QCoro::Task<QSet<qint64>> uids(QString accountId, QString mailbox, std::optional<qint64> fromUid = std::nullopt);
  QCoro::Task<std::optional<MessageItem>> message(MessageRef ref);
  // The UIDVALIDITY the cached row was fetched under; none when it is not cached.
  QCoro::Task<std::optional<qint64>> uidValidity(MessageRef ref);
  QCoro::Task<QList<MessageItem>> folder(QString accountId, QString mailbox, int limit);
  // The unified inbox: one category (spam from Inbox and Junk together), or
  // every category but spam when none; all accounts when none is given.
  QCoro::Task<QList<MessageItem>> inbox(std::optional<QString> accountId, std::optional<MailCategory> category,
                                        int limit);
  // The item's conversation, oldest first, each message once.
  QCoro::Task<QList<MessageItem>> thread(MessageItem item);
  QCoro::Task<QList<MessageItem>> search(QString query, int limit = 100);
  QCoro::Task<QList<MessageItem>> recentCodes();
  QCoro::Task<QMap<MailCategory, int>> categoryCounts(std::optional<QString> accountId, bool unreadOnly = false);
  QCoro::Task<QList<MessageItem>> fromSender(QString address);
  QCoro::Task<QList<MessageItem>> fromDomain(QString domain);

  // Folders.
  QCoro::Task<QList<MailFolder>> mailboxes(QString accountId);
  QCoro::Task<std::optional<MailFolder>> mailboxByRole(QString accountId, MailboxRole role);
  QCoro::Task<> saveMailboxes(QString accountId, QList<MailFolder> folders);
  QCoro::Task<std::optional<MailboxState>> mailboxState(QString accountId, QString path);
  QCoro::Task<> saveMailboxState(QString accountId, QString path, QString name, MailboxRole role,
                                 qint64 uidValidity, std::optional<qint64> uidNext, std::optional<qint64> oldestUid,
                                 qint64 total);

  // Bodies.
  QCoro::Task<> saveBody(MessageRef ref, MessageBody body);
  QCoro::Task<std::optional<MessageBody>> body(MessageRef ref);
  QCoro::Task<> touchBody(MessageRef ref);
  QCoro::Task<QList<BodySize>> bodySizes();
  QCoro::Task<> deleteBodies(QList<MessageRef> refs);
  QCoro::Task<> clearBodies();

  // Contacts.
  QCoro::Task<> recordSentTo(QList<MailContact> contacts, QDateTime time);
  // recordSentTo for each sent message, all in one transaction.
  QCoro::Task<> recordSentTo(QList<SentEnvelope> sent);
  QCoro::Task<QSet<QString>> knownCorrespondents();
  QCoro::Task<QList<MailContact>> suggestContacts(QString text);

  // Sender rules.
  QCoro::Task<QList<SenderRule>> rules();
  QCoro::Task<> replaceRules(QList<SenderRule> rules);

private:
  QCoro::Task<> setFlagColumn(MessageRef ref, const char *column, bool value, std::optional<QString> messageId);
  QCoro::Task<QList<MessageItem>> list(QString page, QList<QString> parameters);
  void changed();

  std::shared_ptr<MailDatabase> m_database;
  std::function<void()> m_onChange;
  const Clock &m_clock;
};

} // namespace olvik
