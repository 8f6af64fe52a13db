/*
 * Plays a mail server from memory, so that code written against MailRemote can be tested without a
 * network. A test fills a FakeMailbox, shares it with the remote and may go on changing it between
 * calls. The coroutine methods first await enter(), which logs the call, notes the open folder and
 * runs the hook; they touch the mailbox only after that, so an answer reflects what a hook did
 * meanwhile. heldStatus() stands apart: it neither logs nor waits, and compares the last status()
 * of the open folder with the mailbox as it is now.
 */
#pragma once

#include "remote/mail_remote.h"

#include <QCoroFuture>
#include <QFuture>
#include <QMap>
#include <QPromise>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace olvik::test {

// A mailbox held in memory: folders by path, each with its UIDVALIDITY, UIDNEXT
// and messages by UID.
struct FakeFolder {
  RemoteFolder folder;
  qint64 uidValidity = 1;
  // When this is empty, deliver() counts on from the highest UID present. reportsUidNext only
  // hides the figure from status() and heldStatus(); deliver() still uses it.
  std::optional<qint64> uidNext = 1;
  // False for a server whose SELECT and STATUS name no UIDNEXT (RFC 3501 allows it).
  bool reportsUidNext = true;
  QMap<qint64, MailSummary> messages;
};

struct FakeMailbox {
  QList<FakeFolder> folders;

  // The reference points into the list, so it must not be kept while folders are added or removed.
  // An unknown path throws, and from a coroutine the exception reaches whoever awaits the call.
  FakeFolder &at(const QString &path) {
    for (FakeFolder &folder : folders)
      if (folder.folder.path == path) return folder;
    throw std::logic_error("no such folder");
  }
  // Adds a message with the next UID and returns it.
  qint64 deliver(const QString &path, MailSummary summary) {
    FakeFolder &folder = at(path);
    // A UID set by the caller is overwritten. With uidNext empty and 7 as the highest UID, the
    // message gets 8 and uidNext becomes 9; in an empty folder it gets 1.
    summary.uid = folder.uidNext.value_or(folder.messages.isEmpty() ? 1 : folder.messages.lastKey() + 1);
    folder.messages.insert(summary.uid, summary);
    folder.uidNext = summary.uid + 1;
    return summary.uid;
  }
};

// MailRemote over a FakeMailbox. Each call is logged as "<op> <path> <detail>";
// `before` runs first and may suspend or throw, to script hangs and failures.
class FakeMailRemote final : public MailRemote {
public:
  // The mailbox stays shared with the test, which can deliver or remove messages behind the
  // remote's back. It must not be null.
  explicit FakeMailRemote(std::shared_ptr<FakeMailbox> mailbox) : m_mailbox(std::move(mailbox)) {}

  std::function<QCoro::Task<>(QString call)> before;
  QStringList calls;
  // What append() was given, in order, and the Message-IDs containsMessageId() finds.
  QList<QByteArray> appended;
  // Set by the test alone: append() does not add to it.
  QStringList storedMessageIds;
  // Behave like a connection that keeps the folder of the last call open: the
  // figures of its last status are held while the folder keeps them.
  bool keepsFolderOpen = false;

  std::optional<FolderStatus> heldStatus(const QString &path) const override {
    if (!keepsFolderOpen || m_open != path || !m_openStatus) return std::nullopt;
    const FakeFolder &folder = m_mailbox->at(path);
    const std::optional<qint64> uidNext = folder.reportsUidNext ? folder.uidNext : std::nullopt;
    // After a status of UIDVALIDITY 1, UIDNEXT 5 and 4 messages, one delivery makes it 1, 6 and 5,
    // so nothing is held until status() runs again. A changed flag alters none of the three
    // figures and goes unnoticed here.
    if (FolderStatus{folder.uidValidity, uidNext, folder.messages.size()} != *m_openStatus) return std::nullopt;
    return m_openStatus;
  }

  QCoro::Task<QList<RemoteFolder>> folders() override {
    co_await enter(QStringLiteral("folders"));
    QList<RemoteFolder> result;
    for (const FakeFolder &folder : m_mailbox->folders) result.append(folder.folder);
    co_return result;
  }
  QCoro::Task<FolderStatus> status(QString path) override {
    co_await enter(QStringLiteral("status ") + path);
    const FakeFolder &folder = m_mailbox->at(path);
    // Stored after enter(), which clears the held figures when the folder changes; the other order
    // would lose them.
    m_openStatus =
        FolderStatus{folder.uidValidity, folder.reportsUidNext ? folder.uidNext : std::nullopt, folder.messages.size()};
    co_return *m_openStatus;
  }
  QCoro::Task<> setFlag(QString path, QList<qint64> uids, MailFlag flag, bool value) override {
    co_await enter(QStringLiteral("setFlag %1 %2 %3 %4")
                       .arg(path, uidText(uids), flag.imapName(), value ? QStringLiteral("+") : QStringLiteral("-")));
    auto &messages = m_mailbox->at(path).messages;
    for (const qint64 uid : uids) {
      // QMap's operator[] would insert an empty message for an unknown UID, so such UIDs are
      // skipped first.
      if (!messages.contains(uid)) continue;
      if (flag == MailFlag::seen) messages[uid].seen = value;
      if (flag == MailFlag::flagged) messages[uid].flagged = value;
      if (flag == MailFlag::answered) messages[uid].answered = value;
    }
  }
  QCoro::Task<QList<qint64>> uidsSince(QString path, qint64 firstUid) override {
    co_await enter(QStringLiteral("uidsSince %1 %2").arg(path).arg(firstUid));
    QList<qint64> result;
    for (const qint64 uid : m_mailbox->at(path).messages.keys())
      if (uid >= firstUid) result.append(uid);
    co_return result;
  }
  QCoro::Task<QList<qint64>> latestUids(QString path, int count) override {
    co_await enter(QStringLiteral("latestUids %1 %2").arg(path).arg(count));
    const QList<qint64> all = m_mailbox->at(path).messages.keys();
    // Keys come in ascending order, so the tail holds the newest. With UIDs 1 to 5 and a count of
    // 2 this starts at index 3 and gives 4 and 5; a count above the size is clamped to index 0 and
    // gives all.
    co_return all.mid(std::max<qsizetype>(0, all.size() - count));
  }
  QCoro::Task<QList<SentEnvelope>> recentRecipients(QString path, int count) override {
    co_await enter(QStringLiteral("recentRecipients %1 %2").arg(path).arg(count));
    QList<SentEnvelope> result;
    const QList<MailSummary> all = m_mailbox->at(path).messages.values();
    for (const MailSummary &summary : all.mid(std::max<qsizetype>(0, all.size() - count)))
      result.append(SentEnvelope{summary.to + summary.cc, summary.date});
    co_return result;
  }
  QCoro::Task<bool> containsMessageId(QString path, QString messageId) override {
    co_await enter(QStringLiteral("containsMessageId ") + path);
    // The path only goes into the log; the answer is the same for every folder.
    co_return storedMessageIds.contains(messageId);
  }
  QCoro::Task<> append(QString path, QByteArray rawMessage) override {
    co_await enter(QStringLiteral("append ") + path);
    // The raw bytes are only recorded: the mailbox gains no message, and status() does not change.
    appended.append(rawMessage);
  }
  QCoro::Task<QByteArray> attachment(QString path, qint64, QString) override {
    co_await enter(QStringLiteral("attachment ") + path);
    co_return QByteArray();
  }
  QCoro::Task<MailBody> body(QString path, qint64, qint64) override {
    co_await enter(QStringLiteral("body ") + path);
    co_return MailBody{};
  }
  QCoro::Task<> deleteForever(QString path, QList<qint64> uids) override {
    co_await enter(QStringLiteral("deleteForever %1 %2").arg(path, uidText(uids)));
    for (const qint64 uid : uids) m_mailbox->at(path).messages.remove(uid);
  }
  // The moved messages get new UIDs in the target, as with UID MOVE.
  QCoro::Task<> move(QString path, QList<qint64> uids, QString target) override {
    co_await enter(QStringLiteral("move %1 %2 %3").arg(path, uidText(uids), target));
    for (const qint64 uid : uids) {
      if (!m_mailbox->at(path).messages.contains(uid)) continue;
      // take() removes the message before deliver() numbers it, so it is in one folder at a time
      // and its old UID is gone.
      m_mailbox->deliver(target, m_mailbox->at(path).messages.take(uid));
    }
  }
  QCoro::Task<QMap<qint64, FlagState>> flags(QString path, qint64 firstUid) override {
    co_await enter(QStringLiteral("flags %1 %2").arg(path).arg(firstUid));
    QMap<qint64, FlagState> result;
    const auto &messages = m_mailbox->at(path).messages;
    for (auto it = messages.cbegin(); it != messages.cend(); ++it)
      if (it.key() >= firstUid) result.insert(it.key(), FlagState{it->seen, it->flagged, it->answered});
    co_return result;
  }
  QCoro::Task<QList<MailSummary>> summaries(QString path, QList<qint64> uids) override {
    QStringList shown;
    for (const qint64 uid : uids) shown << QString::number(uid);
    co_await enter(QStringLiteral("summaries %1 %2").arg(path, shown.join(u',')));
    QList<MailSummary> result;
    const auto &messages = m_mailbox->at(path).messages;
    // Follows the order of the request, not of the UIDs, and leaves out unknown ones, so the
    // result may be shorter than the request.
    for (const qint64 uid : uids)
      if (messages.contains(uid)) result.append(messages.value(uid));
    co_return result;
  }
  QCoro::Task<QList<qint64>> searchText(QString path, QString query) override {
    co_await enter(QStringLiteral("searchText %1 %2").arg(path, query));
    QList<qint64> result;
    const auto &messages = m_mailbox->at(path).messages;
    // Only the subject is searched, ignoring case. An empty query matches every message.
    for (auto it = messages.cbegin(); it != messages.cend(); ++it)
      if (it->subject.contains(query, Qt::CaseInsensitive)) result.append(it.key());
    co_return result;
  }
  QCoro::Task<QList<qint64>> uidsBefore(QString path, qint64 uid) override {
    co_await enter(QStringLiteral("uidsBefore %1 %2").arg(path).arg(uid));
    QList<qint64> result;
    for (const qint64 key : m_mailbox->at(path).messages.keys())
      if (key < uid) result.append(key);
    co_return result;
  }

private:
  static QString uidText(const QList<qint64> &uids) {
    QStringList shown;
    for (const qint64 uid : uids) shown << QString::number(uid);
    return shown.join(u',');
  }
  QCoro::Task<> enter(QString call) {
    // Logged before the hook runs, so a call that then hangs or throws is still in the list.
    calls.append(call);
    // The path is the second word of the entry: "move INBOX 3,4 Archive" opens INBOX, not Archive.
    // "folders" has no second word and leaves the open folder as it was.
    if (const QString path = call.section(u' ', 1, 1); !path.isEmpty() && path != m_open) {
      m_open = path;
      m_openStatus.reset();
    }
    if (before) {
      // The task is held in a local variable so that it lives until the wait is over.
      auto hook = before(call);
      co_await hook;
    }
  }

  std::shared_ptr<FakeMailbox> m_mailbox;
  QString m_open;
  std::optional<FolderStatus> m_openStatus;
};

// A summary as a server would give it.
inline MailSummary fakeSummary(QString subject, QString from = QStringLiteral("friend@example.org"),
                               qint64 dateMs = 1'700'000'000'000) {
  // The UID is left to deliver(). Summaries made without a dateMs all share one date, so a test of
  // date order must pass its own.
  MailSummary summary;
  summary.subject = subject;
  summary.from = MailContact{from, std::nullopt};
  summary.date = QDateTime::fromMSecsSinceEpoch(dateMs);
  return summary;
}

} // namespace olvik::test
