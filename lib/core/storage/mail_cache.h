#pragma once

#include "classification/mail_category.h"
#include "classification/sender_rule.h"
#include "core/storage/contact_suggestions.h"
#include "remote/flag_state.h"
#include "remote/mailbox_role.h"
#include "remote/sent_envelope.h"
#include "shared/domain/classified_summary.h"
#include "shared/domain/mail_folder.h"
#include "shared/domain/mailbox_state.h"
#include "shared/domain/message_body.h"
#include "shared/domain/message_item.h"
#include "shared/domain/message_ref.h"
#include "summary/mail_contact.h"
#include "summary/mail_summary.h"
#include "util/clock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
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

// A stretch of a list ordered by date, newest first: the rows dated from
// `oldestMs` to `newestMs` (milliseconds since the epoch, both inclusive,
// either open), at most `limit`. Lets a long list re-read only the rows on
// screen instead of every row it has loaded.
struct DateWindow {
  std::optional<qint64> newestMs;
  std::optional<qint64> oldestMs;
  int limit = 100;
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
class MailCache : public ContactSuggestions {
public:
  // Whether mail of the account may still be written.
  using AccountCheck = std::function<bool(const QString &accountId)>;

  // UIDs go into DELETE … IN (…) in chunks of this many, below the engine's
  // limit on parameters.
  static constexpr int kDeleteChunk = 500;

  MailCache(std::shared_ptr<MailDatabase> database, std::function<void()> onChange,
            const Clock &clock = Clock::system());

  // From now on every write for an account the check refuses does nothing (no
  // statement, no bump): a synchronisation, undo or put-back that ends after
  // its account was removed cannot bring the account's mail back. The check
  // runs when the write is called, so a write it lets through is queued before
  // any later deletion. Deletions always run. Without a check (the default, or
  // an empty one) every account is accepted.
  void setAccountCheck(AccountCheck isLive) { m_isLive = std::move(isLive); }

  // Messages.
  QCoro::Task<> upsertMessages(QString accountId, QString mailbox, MailboxRole role, qint64 uidValidity,
                               QList<ClassifiedSummary> records);
  QCoro::Task<> updateFlags(QString accountId, QString mailbox, QMap<qint64, FlagState> flags);
  QCoro::Task<> deleteMessages(QString accountId, QString mailbox, QList<qint64> uids);
  QCoro::Task<> clearMailbox(QString accountId, QString mailbox);
  // clearMailbox for a refill, except that the saved bodies of messages with a
  // Message-ID are set aside (they then belong to no UID) for adoptBodies.
  // Returns their Message-IDs with the keys they were set aside under.
  QCoro::Task<QHash<QString, qint64>> clearMailboxSettingBodiesAside(QString accountId, QString mailbox);
  // Gives each body set aside the UID that its Message-ID now has in the folder;
  // the bodies set aside that find none are deleted.
  QCoro::Task<> adoptBodies(QString accountId, QString mailbox, QHash<QString, qint64> asideByMessageId);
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
  QCoro::Task<QList<MessageItem>> folder(QString accountId, QString mailbox, DateWindow window);
  // The unified inbox: one category (spam from Inbox and Junk together), or
  // every category but spam when none; all accounts when none is given.
  QCoro::Task<QList<MessageItem>> inbox(std::optional<QString> accountId, std::optional<MailCategory> category,
                                        int limit);
  QCoro::Task<QList<MessageItem>> inbox(std::optional<QString> accountId, std::optional<MailCategory> category,
                                        DateWindow window);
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
  QCoro::Task<> saveMailboxState(QString accountId, QString path, QString name, MailboxRole role, qint64 uidValidity,
                                 std::optional<qint64> uidNext, std::optional<qint64> oldestUid, qint64 total);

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
  QCoro::Task<QList<MailContact>> suggestContacts(QString text) override;

  // Sender rules.
  QCoro::Task<QList<SenderRule>> rules();
  QCoro::Task<> replaceRules(QList<SenderRule> rules);

private:
  QCoro::Task<> setFlagColumn(MessageRef ref, const char *column, bool value, std::optional<QString> messageId);
  QCoro::Task<QList<MessageItem>> list(QString page, QList<QString> parameters);
  void changed();
  bool accepts(const QString &accountId) const { return !m_isLive || m_isLive(accountId); }

  std::shared_ptr<MailDatabase> m_database;
  std::function<void()> m_onChange;
  const Clock &m_clock;
  AccountCheck m_isLive;
};

} // namespace olvik
