/*
 * Carries out the user's actions on a message in two steps: the cache changes at once, the mail
 * server follows through the gateway. A flag change is recorded in LocalFlagChanges for as long as
 * its server step runs. An action that takes a message out of its folder first builds a Plan, then
 * passes through remove(), which deletes the cached row and returns a PendingRemoval holding a
 * commit and an undo step. When a server step fails, the local change is withdrawn and the account
 * is synchronised. Leaving the application commits the removals that are still pending.
 */
#include "features/mail/data/mail_actions.h"

#include "core/storage/mail_cache.h"
#include "features/mail/data/classification_service.h"
#include "features/mail/data/mail_sync.h"
#include "remote/mail_flag.h"
#include "remote/mail_remote.h"
#include "util/detached.h"
#include "util/log_categories.h"
#include "util/run_until_done.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <exception>
#include <stdexcept>

namespace olvik {

// What remove() needs to know about one action. The kind names what will really happen, which can
// differ from what was asked: archiving a message already in the archive yields toInbox.
struct MailActions::Plan {
  RemovalKind kind;
  // The server step; it runs at commit, not when the plan is built.
  MailGateway::Operation operation;
  // Runs only after the server step succeeded; empty when nothing has to follow.
  Step afterCommit;
  // Runs on undo, after the row is back in the cache; empty when the row is all there is to
  // restore.
  Step restore;
};

namespace {

using Services = MailActions::Services;
using Step = PendingRemoval::Step;

// Gmail keeps one copy of a message per label; its flags change together.
std::optional<QString> labelCopies(const EmailAccount &account, const MessageItem &item) {
  // Without a value the cache is asked to change the one row only, not further copies with the
  // same Message-ID.
  if (!account.provider.gmailExtensions()) return std::nullopt;
  return item.summary.messageId;
}

QCoro::Task<std::optional<MailFolder>> folderOf(MailCache *cache, QString accountId, MailboxRole role) {
  auto task = cache->mailboxByRole(accountId, role);
  co_return co_await task;
}

// Either test is enough: a message whose own role is something else still counts as archived when
// its folder path equals that of the archive folder. Without a known folder the role alone
// decides.
bool isIn(const MessageItem &item, const std::optional<MailFolder> &folder, MailboxRole role) {
  return item.role == role || (folder && folder->path == item.ref.mailbox);
}

// Folder and UID are copied into the operation, since it runs much later than this call and the
// gateway may run it a second time after a connection problem.
MailGateway::Operation moveTo(MessageItem item, QString target) {
  return [folder = item.ref.mailbox, uid = item.ref.uid, target](MailRemote &remote) {
    return remote.move(folder, {uid}, target);
  };
}

// Used after a move into the inbox: the server gives the moved message a new UID there, so the old
// cached row cannot stand for it and the new one has to be fetched.
Step syncAfter(MailSync *sync, EmailAccount account) {
  return [sync, account] { return sync->syncAccount(account); };
}

Step learnStep(ClassificationService *classification, MessageItem item, MailCategory category) {
  return [classification, item, category] { return classification->learn(item, category); };
}

// Runs the server step; on failure runs `beforeSync` (errors swallowed), then
// starts a synchronisation of the account without waiting, so the cache goes
// back to the server's truth, and passes the error on.
QCoro::Task<> guarded(Services services, EmailAccount account, MailGateway::Operation operation, Step beforeSync = {}) {
  // The exception is kept and dealt with below because co_await is not allowed inside a catch
  // block.
  std::exception_ptr failure;
  try {
    auto task = services.gateway->run(account, std::move(operation));
    co_await task;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  if (beforeSync) {
    try {
      auto task = beforeSync();
      co_await task;
    } catch (...) {
    }
  }
  MailSync *sync = services.sync;
  runDetached(logSync(), "account sync after an action", [sync, account] { return sync->syncAccount(account); });
  std::rethrow_exception(failure);
}

// Writes the row back as it was cached, under the UIDVALIDITY it was fetched
// with. A folder refilled under another UIDVALIDITY no longer has that UID, so
// nothing is written there.
QCoro::Task<> putBack(MailCache *cache, MessageItem item, MailSummary summary, qint64 uidValidity) {
  auto reading = cache->mailboxState(item.ref.accountId, item.ref.mailbox);
  const std::optional<MailboxState> state = co_await reading;
  // A folder with no recorded UIDVALIDITY does not block the write; only a known, different value
  // does. A row fetched under 100 is not written back once the folder stands at 200.
  if (state && state->uidValidity && *state->uidValidity != uidValidity) co_return;
  summary.uid = item.ref.uid;
  const Classification classification{item.category, item.categorySource, item.categoryReason, item.code};
  QList<ClassifiedSummary> records;
  records.append(ClassifiedSummary{classification, summary});
  auto writing =
      cache->upsertMessages(item.ref.accountId, item.ref.mailbox, item.role, uidValidity, std::move(records));
  co_await writing;
}

// The row comes first; if writing it fails, the exception leaves here and restore does not run.
QCoro::Task<> undoRemoval(Step putRowBack, Step restore) {
  auto putting = putRowBack();
  co_await putting;
  if (!restore) co_return;
  auto restoring = restore();
  co_await restoring;
}

// The put-back step serves as guarded's beforeSync, so after a failure the row is back before the
// synchronisation starts. The failure is then rethrown at the co_await, which skips afterCommit.
QCoro::Task<> commitRemoval(Services services, EmailAccount account, MailGateway::Operation operation, Step putRowBack,
                            Step afterCommit) {
  auto step = guarded(services, account, std::move(operation), putRowBack);
  co_await step;
  if (!afterCommit) co_return;
  auto after = afterCommit();
  co_await after;
}

// Stands in where a Step must be callable but has no work, such as the commit of a spam mark
// without a Junk folder.
QCoro::Task<> nothing() { co_return; }

// Takes the handle by value, so the coroutine keeps the shared record alive by itself.
QCoro::Task<> forgetChange(LocalFlagChanges changes, quint64 change) {
  changes.settle(change, false);
  co_return;
}

// A flag written to the cache ahead of the server: open until its server step
// has ended, so that a synchronisation's answer read meanwhile cannot undo it.
// A refused step forgets it before the synchronisation that restores the
// server's state starts.
QCoro::Task<> changeFlag(Services services, EmailAccount account, MessageItem item, MailFlag flag, bool value) {
  LocalFlagChanges changes = services.sync->localFlagChanges();
  // Must come before the cache write, or a synchronisation in between could overwrite the new flag
  // unnoticed. Example: the change begins as number 5 and is confirmed at 6; a reading started at
  // 5 still lays it over the server's answer, one started at 6 no longer does.
  const quint64 change = changes.begin(item.ref, flag, value);
  std::exception_ptr failure;
  try {
    const std::optional<QString> copies = labelCopies(account, item);
    auto writing = flag == MailFlag::seen ? services.cache->setSeen(item.ref, value, copies)
                                          : services.cache->setFlagged(item.ref, value, copies);
    co_await writing;
    MailGateway::Operation operation = [folder = item.ref.mailbox, uid = item.ref.uid, flag, value](
                                           MailRemote &remote) { return remote.setFlag(folder, {uid}, flag, value); };
    Step forget = [changes, change] { return forgetChange(changes, change); };
    auto step = guarded(services, account, std::move(operation), std::move(forget));
    co_await step;
  } catch (...) {
    failure = std::current_exception();
  }
  // Reached on success and on failure alike, so no change stays open. After a refused server step
  // the change is already forgotten and this second call finds nothing to remove; after a failed
  // cache write it is the call that removes it.
  changes.settle(change, !failure);
  if (failure) std::rethrow_exception(failure);
}

// Errors are swallowed one step at a time, so a put-back that fails does not keep the later ones
// from running.
QCoro::Task<> runAll(QList<Step> steps) {
  for (const Step &step : steps) {
    try {
      auto running = step();
      co_await running;
    } catch (...) {
    }
  }
}

} // namespace

MailActions::MailActions(Services services, QObject *parent) : QObject(parent), m_services(std::move(services)) {}

MailActions::~MailActions() = default;

// Looks the account up afresh on each call and returns a copy, which stays valid across
// suspensions. In the coroutines that call it, the exception reaches whoever awaits their task.
EmailAccount MailActions::accountOf(const QString &accountId) const {
  for (const EmailAccount &account : m_services.accounts())
    if (account.id == accountId) return account;
  throw std::runtime_error("Ящик удалён");
}

// Junk is not included: the way out of it is markNotSpam, which also teaches the classification.
bool MailActions::canMoveToInbox(const MessageItem &item) {
  return item.role == MailboxRole::archive || item.role == MailboxRole::trash || item.role == MailboxRole::other;
}

QCoro::Task<> MailActions::setSeen(MessageItem item, bool read) {
  const EmailAccount account = accountOf(item.ref.accountId);
  // Compares with the caller's copy of the message; when equal, neither the cache nor the server
  // is touched.
  if (item.summary.seen == read) co_return;
  auto changing = changeFlag(m_services, account, item, MailFlag::seen, read);
  co_await changing;
}

QCoro::Task<> MailActions::setFlagged(MessageItem item, bool flagged) {
  const EmailAccount account = accountOf(item.ref.accountId);
  auto changing = changeFlag(m_services, account, item, MailFlag::flagged, flagged);
  co_await changing;
}

QCoro::Task<MailActions::Plan> MailActions::planTrash(EmailAccount account, MessageItem item) {
  auto finding = folderOf(m_services.cache, account.id, MailboxRole::trash);
  const std::optional<MailFolder> trash = co_await finding;
  // Deletion is permanent in two cases: the message is in the trash already, or the account has no
  // known trash folder.
  if (!trash || isIn(item, trash, MailboxRole::trash)) {
    co_return Plan{RemovalKind::deleteForever,
                   [folder = item.ref.mailbox, uid = item.ref.uid](MailRemote &remote) {
                     return remote.deleteForever(folder, {uid});
                   },
                   {},
                   {}};
  }
  co_return Plan{RemovalKind::trash, moveTo(item, trash->path), {}, {}};
}

QCoro::Task<MailActions::Plan> MailActions::planToInbox(EmailAccount account, MessageItem item) {
  auto finding = folderOf(m_services.cache, account.id, MailboxRole::inbox);
  const std::optional<MailFolder> inbox = co_await finding;
  // Thrown before remove() is reached, so the cached row is still in place.
  if (!inbox) throw std::runtime_error("У ящика нет папки «Входящие»");
  co_return Plan{RemovalKind::toInbox, moveTo(item, inbox->path), syncAfter(m_services.sync, account), {}};
}

QCoro::Task<std::shared_ptr<PendingRemoval>> MailActions::trash(MessageItem item) {
  const EmailAccount account = accountOf(item.ref.accountId);
  auto planning = planTrash(account, item);
  Plan plan = co_await planning;
  auto removing = remove(account, item, std::move(plan));
  co_return co_await removing;
}

QCoro::Task<std::shared_ptr<PendingRemoval>> MailActions::archive(MessageItem item) {
  const EmailAccount account = accountOf(item.ref.accountId);
  auto finding = folderOf(m_services.cache, account.id, MailboxRole::archive);
  const std::optional<MailFolder> archive = co_await finding;
  Plan plan{RemovalKind::archive, {}, {}, {}};
  // Archiving toggles: a message already in the archive goes back to the inbox. Without an archive
  // folder it is trashed instead, and planTrash may in turn choose permanent deletion. Both
  // replace the whole plan, kind included.
  if (isIn(item, archive, MailboxRole::archive)) {
    auto planning = planToInbox(account, item);
    plan = co_await planning;
  } else if (!archive) {
    auto planning = planTrash(account, item);
    plan = co_await planning;
  } else {
    plan.operation = moveTo(item, archive->path);
  }
  auto removing = remove(account, item, std::move(plan));
  co_return co_await removing;
}

QCoro::Task<std::shared_ptr<PendingRemoval>> MailActions::moveToInbox(MessageItem item) {
  const EmailAccount account = accountOf(item.ref.accountId);
  auto planning = planToInbox(account, item);
  Plan plan = co_await planning;
  auto removing = remove(account, item, std::move(plan));
  co_return co_await removing;
}

QCoro::Task<std::shared_ptr<PendingRemoval>> MailActions::markSpam(MessageItem item) {
  const EmailAccount account = accountOf(item.ref.accountId);
  // Kept for undo, which teaches this category again.
  const MailCategory previous = item.category;
  ClassificationService *classification = m_services.classification;
  auto learning = classification->learn(item, MailCategory::spam);
  co_await learning;
  auto finding = folderOf(m_services.cache, account.id, MailboxRole::junk);
  const std::optional<MailFolder> junk = co_await finding;
  if (junk && !isIn(item, junk, MailboxRole::junk)) {
    Plan plan{RemovalKind::spam, moveTo(item, junk->path), {}, learnStep(classification, item, previous)};
    auto removing = remove(account, item, std::move(plan));
    co_return co_await removing;
  }
  // Without a Junk folder the message stays where it is, now classified as spam.
  co_return PendingRemoval::make(RemovalKind::spam, nothing, learnStep(classification, item, previous));
}

QCoro::Task<std::shared_ptr<PendingRemoval>> MailActions::markNotSpam(MessageItem item) {
  const EmailAccount account = accountOf(item.ref.accountId);
  auto learning = m_services.classification->learn(item, MailCategory::important);
  co_await learning;
  auto findingJunk = folderOf(m_services.cache, account.id, MailboxRole::junk);
  const std::optional<MailFolder> junk = co_await findingJunk;
  auto findingInbox = folderOf(m_services.cache, account.id, MailboxRole::inbox);
  const std::optional<MailFolder> inbox = co_await findingInbox;
  // The rule is learnt by now, but there is nothing to move, so the result is null and callers
  // must check for it.
  if (!isIn(item, junk, MailboxRole::junk) || !inbox) co_return std::shared_ptr<PendingRemoval>();
  // Undo puts the row back but keeps the learnt rule.
  Plan plan{RemovalKind::notSpam, moveTo(item, inbox->path), syncAfter(m_services.sync, account), {}};
  auto removing = remove(account, item, std::move(plan));
  co_return co_await removing;
}

QCoro::Task<> MailActions::moveToCategory(MessageItem item, MailCategory category) {
  if (category == MailCategory::spam) {
    auto marking = markSpam(item);
    std::shared_ptr<PendingRemoval> removal = co_await marking;
    // Used without a null check, as both ways through markSpam give a removal. The commit is
    // awaited, so this path leaves no time for undo.
    auto committing = removal->commitNow();
    co_await committing;
    co_return;
  }
  if (item.role == MailboxRole::junk) {
    auto marking = markNotSpam(item);
    std::shared_ptr<PendingRemoval> removal = co_await marking;
    if (removal) {
      auto committing = removal->commitNow();
      co_await committing;
    }
    // markNotSpam has taught exactly this category already; any other one is learnt below, on top
    // of it.
    if (category == MailCategory::important) co_return;
  }
  auto learning = m_services.classification->learn(item, category);
  co_await learning;
}

QCoro::Task<std::shared_ptr<PendingRemoval>> MailActions::remove(EmailAccount account, MessageItem item, Plan plan) {
  MailCache *cache = m_services.cache;
  // The row as cached, with the UIDVALIDITY it was fetched under, so that undo
  // and a failed commit put back exactly what was there.
  auto readingValidity = cache->uidValidity(item.ref);
  // Both reads must come before the deletion, which takes away what they look up.
  const std::optional<qint64> uidValidity = co_await readingValidity;
  auto readingRow = cache->message(item.ref);
  const std::optional<MessageItem> cached = co_await readingRow;
  auto deleting = cache->deleteMessages(item.ref.accountId, item.ref.mailbox, QList<qint64>{item.ref.uid});
  co_await deleting;

  // Stays a no-op when the row or its UIDVALIDITY is not cached; undo then writes no row, and
  // after a failed commit the synchronisation alone can bring the message back.
  Step putRowBack = nothing;
  if (uidValidity && cached) {
    putRowBack = [cache, item, summary = cached->summary, validity = *uidValidity] {
      return putBack(cache, item, summary, validity);
    };
  }
  // Captures copies instead of this, so the step does not need the MailActions object; the
  // services behind the copied pointers must still be alive when it runs.
  Step commit = [services = m_services, account, operation = std::move(plan.operation), putRowBack,
                 afterCommit = std::move(plan.afterCommit)] {
    return commitRemoval(services, account, operation, putRowBack, afterCommit);
  };
  Step undo = [putRowBack, restore = std::move(plan.restore)] { return undoRemoval(putRowBack, restore); };

  std::shared_ptr<PendingRemoval> removal = PendingRemoval::make(plan.kind, std::move(commit), std::move(undo));
  // Tracked before its timer starts, so commitPending() can find the removal for the whole time it
  // is pending.
  track(removal, putRowBack);
  removal->startTimer(*m_services.clock);
  co_return removal;
}

// Each addition first drops entries that are settled or no longer exist, which keeps the list from
// growing. The list holds weak pointers and does not keep a removal alive.
void MailActions::track(const std::shared_ptr<PendingRemoval> &removal, Step putRowBack) {
  m_removals.removeIf([](const Tracked &tracked) {
    const std::shared_ptr<PendingRemoval> held = tracked.removal.lock();
    return !held || held->isSettled();
  });
  m_removals.append(Tracked{removal, std::move(putRowBack)});
}

QCoro::Task<> MailActions::commitPending() {
  // Strong pointers are collected first because m_removals may change while this coroutine is
  // suspended. Removals added after this point are not waited for.
  QList<std::shared_ptr<PendingRemoval>> removals;
  for (const Tracked &tracked : std::as_const(m_removals))
    if (std::shared_ptr<PendingRemoval> removal = tracked.removal.lock(); removal && !removal->isSettled())
      removals.append(removal);
  // All commits are started before any is awaited, so different accounts can work in parallel
  // instead of one slow server delaying the rest. A removal that is done but not settled is not
  // committed again, only waited for below.
  for (const std::shared_ptr<PendingRemoval> &removal : std::as_const(removals))
    if (!removal->isDone())
      runDetached(logSync(), "pending removal commit", [removal] { return removal->commitNow(); });
  for (const std::shared_ptr<PendingRemoval> &removal : std::as_const(removals)) {
    auto settling = removal->settled();
    co_await settling;
  }
}

void MailActions::commitPendingBeforeQuit(std::chrono::milliseconds limit) {
  if (runUntilDone(
          logSync(), "mail action", [this] { return commitPending(); }, limit))
    return;
  // A commit still running (a silent server) ends with the process: show the
  // message again; if the server step did happen, the next synchronisation
  // takes the row out.
  QList<Step> putBacks;
  // Looks again at what is unsettled now: commits that finished within the limit must not have
  // their rows put back.
  for (const Tracked &tracked : std::as_const(m_removals))
    if (std::shared_ptr<PendingRemoval> removal = tracked.removal.lock(); removal && !removal->isSettled())
      putBacks.append(tracked.putRowBack);
  // Has a time limit of its own, separate from the one the commits have used up.
  runUntilDone(
      logSync(), "mail action", [putBacks] { return runAll(putBacks); }, kQuitPutBackLimit);
}

// Needs the application object to exist already; without one it connects nothing. Call it once, as
// a second call would connect the handlers again.
void MailActions::followApplicationLifecycle() {
  QCoreApplication *application = QCoreApplication::instance();
  if (!application) return;
  // Waits inside the handler, because work merely started here would have no event loop left to
  // finish on.
  connect(application, &QCoreApplication::aboutToQuit, this, [this] { commitPendingBeforeQuit(); });
  if (auto *gui = qobject_cast<QGuiApplication *>(application)) {
    connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      // Merely losing the focus (ApplicationInactive) commits nothing, so undo stays possible
      // while the user looks at another window. Here the commit runs in the background, since the
      // process goes on.
      if (state == Qt::ApplicationSuspended || state == Qt::ApplicationHidden)
        runDetached(logSync(), "pending removals commit", [this] { return commitPending(); });
    });
  }
}

} // namespace olvik
