#pragma once

#include "features/compose/domain/message_outbox.h"
#include "features/compose/domain/outgoing_message.h"
#include "util/clock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>

class QQmlEngine;
class QJSEngine;
class QThreadPool;

namespace olvik {

enum class OutboxStatus { scheduled, sending, sent, failed };

// One message in the outbox. A plain value.
struct OutboxEntry {
  int id = 0;
  OutgoingMessage message;
  OutboxStatus status = OutboxStatus::scheduled;
  QDateTime sendAt;
  // The user text of the last failure when failed; when sent, of the
  // recipients the server refused (the others have the message), if any.
  std::optional<QString> error = std::nullopt;
  // An attempt went out whole without a clear answer: the server may have the
  // message, so "Повторить" looks for it before sending again.
  bool maybeSent = false;

  // The same entry with a new status; the error is replaced (none when not given).
  OutboxEntry copyWith(OutboxStatus newStatus, std::optional<QString> newError = std::nullopt) const;

  bool operator==(const OutboxEntry &) const = default;
};

// What hands a message to the mail server or the relay; MailSender in the
// application. Completes once the message went out, with the recipients the
// server refused for good (the others have it); fails only when nobody got
// it, with SmtpDeliveryUnknown when it may have.
class OutgoingSender {
public:
  virtual ~OutgoingSender() = default;
  virtual QCoro::Task<QStringList> send(OutgoingMessage message) = 0;
  // Whether the server already holds this message (sent by an attempt that
  // got no clear answer), looked for by its Message-ID before a retry; false
  // when it cannot tell.
  virtual QCoro::Task<bool> wasDelivered(OutgoingMessage message) {
    Q_UNUSED(message);
    co_return false;
  }
  // Whether a message whose delivery was cut off (the program ended during it)
  // reached the server: true when it is found in Sent, false when Sent was
  // searched without finding it, none when that cannot be told.
  virtual QCoro::Task<std::optional<bool>> foundInSent(OutgoingMessage message) = 0;
};

// The outbox, the QML singleton `OutboxController`: every outgoing message waits here
// 30 s on the injected clock (a precise timer on the real one), may be taken
// back or sent at once, then goes out through the sender: scheduled → sending
// → sent, or failed with a user text and retried only by hand. An entry is set
// to sending before anything waits, and only a scheduled entry is delivered,
// so the timer, "send now" and the application's pause never send one entry
// twice. Every change of the list is written to a small file at once (off the
// UI thread, atomically), so held and failed mail outlives a crash or a kill as
// well as a quit; the file goes when nothing is left to keep. The next start
// offers it again, and an entry whose delivery was cut off is first looked for
// in Sent, so it is never sent twice unchecked. UI thread; outlives every page.
class OutboxController : public QObject, public MessageOutbox {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(int count READ count NOTIFY entriesChanged)

public:
  static constexpr std::chrono::milliseconds kSendDelay{30'000};
  // How long a quitting program waits for held mail to go out.
  static constexpr std::chrono::milliseconds kQuitSendLimit{20'000};

  // `storePath` is the file that keeps unsent mail across runs (none: not kept).
  explicit OutboxController(OutgoingSender &sender, Clock &clock = Clock::system(), QString storePath = {},
                            QObject *parent = nullptr);
  ~OutboxController() override;

  static OutboxController *create(QQmlEngine *engine, QJSEngine *);

  // Schedules the message and gives its entry id. The addresses are checked and
  // the attachments not read yet are read here (once), so a message that cannot
  // go out throws OutgoingMessageError and nothing is scheduled.
  int send(OutgoingMessage message) override;
  // Reads the message's attachments on a worker thread (withAttachmentData),
  // so that send() of the result holds the UI thread no longer than a list
  // change. Fails with OutgoingMessageError as send() would.
  static QCoro::Task<OutgoingMessage> readAttachments(OutgoingMessage message);
  QCoro::Task<OutgoingMessage> read(OutgoingMessage message) override { return readAttachments(std::move(message)); }
  // Delivers the entry now when it is still scheduled; completes when the delivery has ended.
  QCoro::Task<> sendNow(int id);
  // sendNow for every scheduled entry at once; completes when all have ended.
  QCoro::Task<> sendAllScheduled();
  // Delivers a failed entry again; any other entry is left alone. An entry
  // that may have been sent is looked for on the server first, and counts as
  // sent when it is there; when the search fails it stays as it is.
  QCoro::Task<> retry(int id);
  // Takes a scheduled entry back and gives its message; none (and the entry
  // stays) when it is no longer scheduled.
  std::optional<OutgoingMessage> cancel(int id);
  // Removes the entry whatever its status.
  Q_INVOKABLE void dismiss(int id);
  // sendNow and retry without waiting, for buttons.
  Q_INVOKABLE void startSendNow(int id);
  Q_INVOKABLE void startRetry(int id);

  const QList<OutboxEntry> &entries() const { return m_entries; }
  std::optional<OutboxEntry> entry(int id) const;
  int count() const { return int(m_entries.size()); }
  Clock &clock() const { return m_clock; }

  // Sends what is scheduled and completes when no delivery (nor a check of a
  // cut-off one) runs any more; the work of a pause.
  QCoro::Task<> settle();
  // Sends what is scheduled and waits (running the event loop) up to `limit`
  // for every delivery to end, then keeps what is left in the store file. For
  // the program's last moments, when no event loop runs any more.
  void finishBeforeQuit(std::chrono::milliseconds limit = kQuitSendLimit);
  // Writes the unsent entries (scheduled, failed, and sending ones with their
  // Message-ID) to the store file now, after any write still on its way; the
  // file is removed when none is left.
  void saveUnsent() const;
  // Blocks until the writes already started have reached the file.
  void waitForStore() const;
  // Takes back what an earlier run kept: scheduled ones are scheduled anew,
  // failed ones wait for "Повторить", and one whose delivery was cut off is
  // looked for in Sent: found, it counts as sent; not found, it is scheduled
  // anew; when Sent cannot be searched it waits as failed for the user. The
  // file stays until the list changes. Gives the number of entries taken back;
  // a damaged file is set aside and gives 0.
  int restoreSaved();

Q_SIGNALS:
  // The state changed; `previous` is the list before the change.
  void entriesChanged(const QList<OutboxEntry> &previous);
  // No delivery is running any more.
  void deliveriesEnded();

private:
  QCoro::Task<> deliver(int id);
  QCoro::Task<> checkInterrupted(int id);
  QList<OutboxEntry> unsentEntries() const;
  void persist() const;
  void startTimer(int id, std::chrono::milliseconds delay);
  void stopTimer(int id);
  void replace(int id, OutboxStatus status, std::optional<QString> error = std::nullopt);
  void replaceEntry(OutboxEntry entry);
  void setEntries(QList<OutboxEntry> entries);
  int append(OutgoingMessage message, OutboxStatus status, std::optional<QString> error);

  struct PendingTimer {
    std::shared_ptr<bool> armed;
    std::unique_ptr<QObject> timer;
    ~PendingTimer();
  };

  OutgoingSender &m_sender;
  Clock &m_clock;
  QString m_storePath;
  QList<OutboxEntry> m_entries;
  int m_nextId = 0;
  int m_delivering = 0;
  std::map<int, PendingTimer> m_timers;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
  // The newest list handed to the writer; an older write still queued is skipped.
  std::shared_ptr<std::atomic<quint64>> m_storeGeneration = std::make_shared<std::atomic<quint64>>(0);
  // One thread, so writes land in the order they were made. Last: it is
  // destroyed first, waiting for the write under way.
  std::unique_ptr<QThreadPool> m_storeWriter;
};

} // namespace olvik
