/*
 * Holds the outbox as a list of entries that go from scheduled through sending to sent or failed.
 * Changes replace the whole list in setEntries, which queues a write of the unsent entries and
 * signals the old list. A timer, a button or quitting leads to sendNow, whose status check lets
 * only one of them start the delivery. Coroutines count themselves in m_delivering while they wait
 * for the sender, and check the shared m_alive flag after the wait before they touch the object
 * again.
 */
#include "features/compose/data/outbox_controller.h"

#include "core/services/service_registry.h"
#include "features/compose/data/outbox_file.h"
#include "mime/mime_builder.h"
#include "shared/domain/mail_error_text.h"
#include "smtp/smtp_error.h"
#include "util/detached.h"
#include "util/log_categories.h"
#include "util/run_until_done.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QJSEngine>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <vector>

namespace olvik {

namespace {

const QString kInterruptedText = QStringLiteral(
    "Отправка прервалась при выходе из программы. Проверьте папку «Отправленные», прежде чем повторить.");

// The text shown with the entry: an OutgoingMessageError speaks for itself, and any other failure
// is described for the account's provider and sign-in method.
QString failureText(std::exception_ptr failure, const EmailAccount &account) {
  try {
    std::rethrow_exception(failure);
  } catch (const OutgoingMessageError &error) {
    return error.message();
  } catch (...) {
  }
  return describeMailError(failure, MailErrorContext{account.provider, account.auth});
}

// The most refused addresses one text names.
constexpr qsizetype kNamedRefusals = 5;

// At most five addresses are named and the rest counted: seven refusals give five names and "и ещё
// 2", five give no tail.
QString refusedText(const QStringList &refused) {
  QString names = refused.mid(0, kNamedRefusals).join(QStringLiteral(", "));
  if (refused.size() > kNamedRefusals) names += QStringLiteral(" и ещё %1").arg(refused.size() - kNamedRefusals);
  return QStringLiteral("Письмо отправлено, но сервер не принял адреса: %1.").arg(names);
}

} // namespace

// The id, the message, the send time and maybeSent are kept; passing no error clears the old one.
OutboxEntry OutboxEntry::copyWith(OutboxStatus newStatus, std::optional<QString> newError) const {
  OutboxEntry copy = *this;
  copy.status = newStatus;
  copy.error = std::move(newError);
  return copy;
}

// Clears the shared flag before the timer goes, so a timeout that still gets through finds it
// false and sends nothing.
OutboxController::PendingTimer::~PendingTimer() {
  if (armed) *armed = false;
  // The timer may be the one whose timeout is running now: it goes later.
  if (timer) timer.release()->deleteLater();
}

OutboxController::OutboxController(OutgoingSender &sender, Clock &clock, QString storePath, QObject *parent)
    : QObject(parent), m_sender(sender), m_clock(clock), m_storePath(std::move(storePath)),
      m_storeWriter(std::make_unique<QThreadPool>()) {
  // A single thread writes the snapshots one after another, so two writes never have the file open
  // together; without expiry the thread stays for the next one.
  m_storeWriter->setMaxThreadCount(1);
  m_storeWriter->setExpiryTimeout(-1);
}

OutboxController::~OutboxController() {
  *m_alive = false;
  // Stops pending sends first, then the line below waits for the store's worker, so no queued
  // write is left behind.
  m_timers.clear();
  waitForStore();
}

OutboxController *OutboxController::create(QQmlEngine *engine, QJSEngine *) {
  return ServiceRegistry::singleton<OutboxController>(engine);
}

// Throws before any entry exists when an address or attachment is bad. Attachments not read yet
// are read on the calling thread; readAttachments does that beforehand on a worker.
int OutboxController::send(OutgoingMessage message) {
  checkAddresses(message);
  const int id = append(withAttachmentData(std::move(message)), OutboxStatus::scheduled, std::nullopt);
  startTimer(id, kSendDelay);
  return id;
}

QCoro::Task<OutgoingMessage> OutboxController::readAttachments(OutgoingMessage message) {
  struct Read {
    OutgoingMessage message;
    std::optional<QString> error;
  };
  // Only QException crosses QtConcurrent's thread boundary: the text is carried back instead.
  auto reading = QtConcurrent::run([message = std::move(message)]() -> Read {
    try {
      return {withAttachmentData(message), std::nullopt};
    } catch (const OutgoingMessageError &error) {
      return {{}, error.message()};
    }
  });
  Read read = co_await reading;
  if (read.error) throw OutgoingMessageError(*read.error);
  co_return std::move(read.message);
}

int OutboxController::append(OutgoingMessage message, OutboxStatus status, std::optional<QString> error) {
  const int id = m_nextId++;
  QList<OutboxEntry> entries = m_entries;
  entries.append(OutboxEntry{id, std::move(message), status,
                             QDateTime::fromMSecsSinceEpoch(m_clock.nowMs() + kSendDelay.count()), std::move(error)});
  setEntries(std::move(entries));
  return id;
}

// The entry must already be in the list when the timer fires, as sendNow looks it up by id and
// does nothing without it.
void OutboxController::startTimer(int id, std::chrono::milliseconds delay) {
  PendingTimer &pending = m_timers[id];
  pending.armed = std::make_shared<bool>(true);
  // Holds its own share of the flag, so the check stays valid after the PendingTimer is gone from
  // m_timers.
  auto fire = [this, id, armed = pending.armed] {
    if (!*armed) return;
    *armed = false;
    startSendNow(id);
  };
  pending.timer = m_clock.callAfter(delay, fire);
}

void OutboxController::stopTimer(int id) { m_timers.erase(id); }

std::optional<OutboxEntry> OutboxController::entry(int id) const {
  for (const OutboxEntry &entry : m_entries)
    if (entry.id == id) return entry;
  return std::nullopt;
}

void OutboxController::setEntries(QList<OutboxEntry> entries) {
  // The old list goes out with the signal, so listeners can compare it with the new one, which is
  // already in place.
  QList<OutboxEntry> previous = std::exchange(m_entries, std::move(entries));
  persist();
  Q_EMIT entriesChanged(previous);
}

void OutboxController::replace(int id, OutboxStatus status, std::optional<QString> error) {
  QList<OutboxEntry> entries = m_entries;
  for (OutboxEntry &entry : entries) {
    if (entry.id != id) continue;
    entry = entry.copyWith(status, std::move(error));
    // The list being walked has just been moved away, so the loop must end here.
    setEntries(std::move(entries));
    return;
  }
}

QCoro::Task<> OutboxController::sendNow(int id) {
  // Runs inside the timer's own timeout when the pause has ended, which is why PendingTimer
  // deletes its timer later and not at once.
  stopTimer(id);
  const auto current = entry(id);
  // A second call finds the entry sending or gone and stops: deliver changes the status before it
  // first waits.
  if (!current || current->status != OutboxStatus::scheduled) co_return;
  auto delivery = deliver(id);
  co_await delivery;
}

QCoro::Task<> OutboxController::sendAllScheduled() {
  // Ids first: every delivery replaces the list.
  QList<int> scheduled;
  for (const OutboxEntry &entry : std::as_const(m_entries))
    if (entry.status == OutboxStatus::scheduled) scheduled.append(entry.id);
  std::vector<QCoro::Task<>> deliveries;
  // QCoro tasks start when they are created, so the deliveries run side by side; the loop below
  // only waits for them.
  for (const int id : scheduled) deliveries.push_back(sendNow(id));
  for (auto &delivery : deliveries) co_await delivery;
}

QCoro::Task<> OutboxController::retry(int id) {
  const auto current = entry(id);
  // A sending entry may already be at the server: only a failed one goes again.
  if (!current || current->status != OutboxStatus::failed) co_return;
  // An earlier attempt may have reached the server, so Sent is searched before anything is sent
  // again.
  if (current->maybeSent) {
    // Blocks a second retry during the search, since only failed entries pass the check above.
    replace(id, OutboxStatus::sending);
    ++m_delivering;
    const auto alive = m_alive;
    std::optional<bool> delivered;
    try {
      auto looking = m_sender.wasDelivered(current->message);
      delivered = co_await looking;
    } catch (...) {
      qCWarning(logSmtp) << "could not look for a message that may have been sent:"
                         << olvik::failureText(std::current_exception());
    }
    if (!*alive) co_return;
    if (--m_delivering == 0) Q_EMIT deliveriesEnded();
    // Not knowing is no reason to send a second copy.
    if (!delivered) {
      // Puts the earlier error back, which the change to sending had cleared; maybeSent is still
      // set, so the next retry searches again.
      replace(id, OutboxStatus::failed, current->error);
      co_return;
    }
    if (*delivered) {
      replace(id, OutboxStatus::sent);
      co_return;
    }
  }
  auto delivery = deliver(id);
  co_await delivery;
}

void OutboxController::startSendNow(int id) {
  runDetached(logSmtp(), "outbox send", [this, id] { return sendNow(id); });
}

void OutboxController::startRetry(int id) {
  runDetached(logSmtp(), "outbox retry", [this, id] { return retry(id); });
}

// Gives the message back only while it is still waiting. Once delivery has started the result is
// none and the entry stays in the list.
std::optional<OutgoingMessage> OutboxController::cancel(int id) {
  stopTimer(id);
  const auto current = entry(id);
  if (!current || current->status != OutboxStatus::scheduled) return std::nullopt;
  dismiss(id);
  return current->message;
}

// The timer is stopped and the entry removed, but a delivery already running is not: it goes on
// and finds no entry to update. An unknown id causes neither a write nor a signal.
void OutboxController::dismiss(int id) {
  stopTimer(id);
  QList<OutboxEntry> entries = m_entries;
  if (entries.removeIf([id](const OutboxEntry &entry) { return entry.id == id; }) > 0) setEntries(std::move(entries));
}

QCoro::Task<> OutboxController::deliver(int id) {
  const auto current = entry(id);
  if (!current) co_return;
  OutgoingMessage message = current->message;
  // Fixed before the first byte leaves, and kept with the entry: a later start
  // finds a cut-off delivery in Sent by it.
  if (message.messageId.isEmpty()) message.messageId = newMessageId(message.account.email);
  QList<OutboxEntry> entries = m_entries;
  for (OutboxEntry &each : entries) {
    if (each.id != id) continue;
    each = each.copyWith(OutboxStatus::sending);
    each.message.messageId = message.messageId;
  }
  // Status and id go in as one change, so no stored list has the entry as sending without its id.
  setEntries(std::move(entries));
  ++m_delivering;
  const auto alive = m_alive;
  std::exception_ptr failure;
  QStringList refused;
  try {
    auto sending = m_sender.send(message);
    refused = co_await sending;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!*alive) co_return;
  if (--m_delivering == 0) Q_EMIT deliveriesEnded();
  if (!failure) {
    // The error field of a sent entry holds a notice about refused addresses, not a failure.
    replace(id, OutboxStatus::sent, refused.isEmpty() ? std::nullopt : std::optional(refusedText(refused)));
    co_return;
  }
  qCWarning(logSmtp) << "outgoing message not sent:" << olvik::failureText(failure);
  // Read again, because the entry may have been dismissed during the wait.
  const auto now = entry(id);
  if (!now) co_return;
  OutboxEntry failed = now->copyWith(OutboxStatus::failed, failureText(failure, message.account));
  try {
    std::rethrow_exception(failure);
  } catch (const SmtpDeliveryUnknown &unknown) {
    // Once it may be at the server it stays so, and keeps the id it went out under.
    failed.maybeSent = true;
    if (!unknown.messageId().isEmpty()) failed.message.messageId = unknown.messageId();
  } catch (...) {
  }
  // Replaces the entire entry, as replace would change only the status and error and lose
  // maybeSent and the id.
  replaceEntry(std::move(failed));
}

void OutboxController::replaceEntry(OutboxEntry replacement) {
  QList<OutboxEntry> entries = m_entries;
  for (OutboxEntry &entry : entries) {
    if (entry.id != replacement.id) continue;
    entry = std::move(replacement);
    setEntries(std::move(entries));
    return;
  }
}

QCoro::Task<> OutboxController::settle() {
  // Sends what is still in its pause without waiting for the pause to end.
  auto scheduled = sendAllScheduled();
  co_await scheduled;
  // Deliveries started earlier (the pause, a button) end on their own.
  const auto alive = m_alive;
  while (*alive && m_delivering > 0) co_await qCoro(this, &OutboxController::deliveriesEnded);
}

void OutboxController::finishBeforeQuit(std::chrono::milliseconds limit) {
  runUntilDone(
      logSmtp(), "outbox before quit", [this] { return settle(); }, limit);
  // Runs whether or not the limit was reached. A delivery still open is stored as sending, and the
  // next start checks it with checkInterrupted.
  saveUnsent();
}

QList<OutboxEntry> OutboxController::unsentEntries() const {
  QList<OutboxEntry> unsent;
  for (const OutboxEntry &entry : m_entries)
    if (entry.status != OutboxStatus::sent) unsent.append(entry);
  return unsent;
}

void OutboxController::persist() const {
  if (m_storePath.isEmpty()) return;
  // Lets a queued write see that it is outdated. If three changes come while the worker is busy,
  // they get 1, 2 and 3; the first two find 3 as the latest and return, and only the last list is
  // written.
  const quint64 generation = ++*m_storeGeneration;
  // The attachments' bytes make the file large: it is written off the UI thread.
  m_storeWriter->start([path = m_storePath, unsent = unsentEntries(), generation, latest = m_storeGeneration] {
    if (latest->load() != generation) return;
    try {
      writeOutboxFile(path, unsent);
    } catch (const std::exception &error) {
      qCWarning(logSmtp) << "unsent mail not kept:" << error.what();
    }
  });
}

void OutboxController::waitForStore() const { m_storeWriter->waitForDone(); }

void OutboxController::saveUnsent() const {
  if (m_storePath.isEmpty()) return;
  // Makes writes still in the queue skip themselves. The wait then lets a running one finish, so
  // it cannot overwrite the file written below on this thread.
  ++*m_storeGeneration;
  waitForStore();
  try {
    writeOutboxFile(m_storePath, unsentEntries());
  } catch (const std::exception &error) {
    qCWarning(logSmtp) << "unsent mail not kept:" << error.what();
  }
}

int OutboxController::restoreSaved() {
  if (m_storePath.isEmpty()) return 0;
  QList<OutboxEntry> saved;
  try {
    saved = readOutboxFile(m_storePath);
  } catch (const std::exception &error) {
    qCWarning(logSmtp) << "kept outbox unreadable:" << error.what();
    // Done before returning, because the next change to the list writes to the same path.
    setAsideOutboxFile(m_storePath);
    return 0;
  }
  if (saved.isEmpty()) return 0;
  // One change for all, so the file is never rewritten with only some of them.
  QList<OutboxEntry> entries = m_entries;
  QList<int> scheduled, interrupted;
  for (OutboxEntry entry : std::as_const(saved)) {
    // Saved ids come from an earlier run and could clash with those given out in this one.
    entry.id = m_nextId++;
    entry.sendAt = QDateTime::fromMSecsSinceEpoch(m_clock.nowMs() + kSendDelay.count());
    if (entry.status == OutboxStatus::scheduled) scheduled.append(entry.id);
    if (entry.status == OutboxStatus::sending) interrupted.append(entry.id);
    entries.append(std::move(entry));
  }
  setEntries(std::move(entries));
  // Timers and checks start only after the list is in place, since both find their entry by id.
  // Failed entries get neither and wait for the user.
  for (const int id : scheduled) startTimer(id, kSendDelay);
  for (const int id : interrupted)
    runDetached(logSmtp(), "outbox interrupted delivery", [this, id] { return checkInterrupted(id); });
  return int(saved.size());
}

QCoro::Task<> OutboxController::checkInterrupted(int id) {
  const auto current = entry(id);
  if (!current || current->status != OutboxStatus::sending) co_return;
  // Counted like a delivery, so settle also waits for this search before quitting.
  ++m_delivering;
  const auto alive = m_alive;
  std::optional<bool> found;
  try {
    auto looking = m_sender.foundInSent(current->message);
    found = co_await looking;
  } catch (const std::exception &error) {
    qCWarning(logSmtp) << "interrupted delivery not checked:" << error.what();
  }
  if (!*alive) co_return;
  if (--m_delivering == 0) Q_EMIT deliveriesEnded();
  const auto now = entry(id);
  // The entry may have been dismissed during the search; only one still marked as sending is
  // settled here.
  if (!now || now->status != OutboxStatus::sending) co_return;
  if (!found) {
    // It may have reached the server; sending it again is the user's call.
    replace(id, OutboxStatus::failed, kInterruptedText);
  } else if (*found) {
    replace(id, OutboxStatus::sent);
  } else {
    // Sent was searched and does not hold the message, so it goes out again after a new pause in
    // which it can be cancelled.
    replace(id, OutboxStatus::scheduled);
    startTimer(id, kSendDelay);
  }
}

} // namespace olvik
