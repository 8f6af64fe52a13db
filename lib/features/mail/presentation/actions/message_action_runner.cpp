/*
 * Runs one action over a list of messages, gathers what happened and reports it in one snack bar.
 * The public methods pass a copy of the runner to static coroutines. runWith turns the action into
 * a step that starts one service call, and allAtOnce or oneAfterAnother applies that step to the
 * messages and fills an Outcome. reportOf then picks the kind of report. When removals are
 * reported, offerUndo shows the bar and hideWhenDecided takes it down once they are all decided.
 */
#include "features/mail/presentation/actions/message_action_runner.h"

#include "core/theme/categories.h"
#include "features/mail/data/mail_actions.h"
#include "shared/domain/mail_error_text.h"
#include "shared/widgets/snack_bar_host.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSet>

#include <vector>

namespace olvik {

namespace {

using Removal = std::shared_ptr<PendingRemoval>;
using RemovalStep = std::function<QCoro::Task<Removal>(MessageItem)>;

// Lives in runWith's frame while a walk writes to it through a pointer, so the walk must finish
// before it is read. Only the first error is kept, as one bar shows one text; removals gathered
// before or after that error stay in the list.
struct Outcome {
  QList<Removal> removals;
  std::exception_ptr error;
  void fail(std::exception_ptr e) {
    if (!error) error = e;
  }
};

// Gives the marking calls the shape of a RemovalStep. The empty pointer is skipped by both walks,
// and an exception from the task passes through to their catch blocks.
QCoro::Task<Removal> withoutRemoval(QCoro::Task<> task) {
  co_await task;
  co_return Removal();
}

// Every step started before any is awaited; the server work is ordered per
// account further down.
QCoro::Task<> allAtOnce(QList<MessageItem> items, RemovalStep step, Outcome *out) {
  std::vector<QCoro::Task<Removal>> started;
  started.reserve(size_t(items.size()));
  for (const MessageItem &item : items) {
    // A QCoro task runs up to its first suspension as soon as it is called, so this loop starts
    // the work. The step can also throw before it returns a task, for instance when actions()
    // finds no service, hence a try here as well as around the await.
    try {
      started.push_back(step(item));
    } catch (...) {
      out->fail(std::current_exception());
    }
  }
  // Awaited in item order, so the removals keep that order however the calls finish. If the second
  // of three messages fails, the removals of the first and third are still collected.
  for (QCoro::Task<Removal> &task : started) {
    try {
      Removal removal = co_await task;
      if (removal) out->removals.append(std::move(removal));
    } catch (...) {
      out->fail(std::current_exception());
    }
  }
}

// Calls the step for a message only after the previous one has finished. A failure is recorded and
// the walk goes on to the next message.
QCoro::Task<> oneAfterAnother(QList<MessageItem> items, RemovalStep step, Outcome *out) {
  for (const MessageItem &item : items) {
    try {
      QCoro::Task<Removal> task = step(item);
      Removal removal = co_await task;
      if (removal) out->removals.append(std::move(removal));
    } catch (...) {
      out->fail(std::current_exception());
    }
  }
}

QList<MessageItem> filtered(const QList<MessageItem> &items, bool (*keep)(const MessageItem &)) {
  QList<MessageItem> kept;
  for (const MessageItem &item : items)
    if (keep(item)) kept.append(item);
  return kept;
}

// The offer to undo goes as soon as no removal can be undone any more, unless
// another snack bar has taken its place.
// It waits on the removals' futures alone, holding no removal: one dropped
// undecided ends the wait instead of being kept alive by it.
QCoro::Task<> hideWhenDecided(QPointer<SnackBarHost> messenger, QList<Removal> removals, int serial) {
  std::vector<QCoro::Task<>> decisions;
  // Every wait is created while the list still holds the removals, because decided() is called on
  // them. The order of the awaits below does not matter: the loop ends when the last one is
  // decided.
  for (const Removal &removal : removals) decisions.push_back(removal->decided());
  removals.clear();
  for (QCoro::Task<> &decided : decisions) co_await decided;
  if (messenger && messenger->serial() == serial) messenger->hide();
}

void offerUndo(SnackBarHost &messenger, const QString &text, QList<Removal> removals) {
  // The callback holds its own copy of the list, since the original is moved away below. The bar
  // is shown before serial() is read, so the number given to the wait belongs to this offer.
  messenger.show(
      text, QStringLiteral("Отменить"),
      [removals] {
        for (const Removal &removal : removals)
          runDetached(logUi(), "undo a removal", [removal] { return removal->undo(); });
      },
      0);
  // The list moves into the wait, which lets go of it once it waits.
  runDetached(
      logUi(), "undo offer",
      [messenger = QPointer(&messenger), removals = std::move(removals), serial = messenger.serial()]() mutable {
        return hideWhenDecided(messenger, std::move(removals), serial);
      });
}

} // namespace

// With two removals and a failure the kind is error, and runWith passes the removals along so that
// they can still be undone. One message marked read gives nothing; five give "Отмечено
// прочитанными: 5".
ActionReport reportOf(MessageAction action, int given, int removals, bool failed) {
  if (failed) return {ActionReport::error, {}};
  if (removals > 0) return {ActionReport::removals, {}};
  if (given < 2) return {};
  QString prefix;
  switch (action) {
  case MessageAction::MarkRead: prefix = QStringLiteral("Отмечено прочитанными: "); break;
  case MessageAction::MarkUnread: prefix = QStringLiteral("Отмечено новыми: "); break;
  case MessageAction::Flag: prefix = QStringLiteral("Отмечено флажком: "); break;
  case MessageAction::Unflag: prefix = QStringLiteral("Флажок снят: "); break;
  default: return {ActionReport::plain, QStringLiteral("Готово")};
  }
  return {ActionReport::plain, prefix + QString::number(given)};
}

QString categoryMoveText(const QList<MessageItem> &items, MailCategory category) {
  QSet<QString> senders;
  for (const MessageItem &item : items) senders.insert(item.summary.from.email.toLower());
  const QString label = categoryLabel(category);
  if (senders.size() == 1)
    return QStringLiteral("Письма от ") + items.first().summary.from.displayName() + QStringLiteral(" теперь в «") +
           label + QStringLiteral("»");
  return QStringLiteral("Перенесено в «") + label + QStringLiteral("»: ") + QString::number(items.size()) +
         QStringLiteral(". Olvik запомнит отправителей");
}

MessageActionRunner::MessageActionRunner(MessageActionService *actions, SnackBarHost *messenger)
    : m_actions(actions), m_messenger(messenger) {}

// The steps call this inside the try blocks of the walks, so the exception ends up as the error
// bar's text instead of leaving run.
MessageActionService &MessageActionRunner::actions() const {
  if (!m_actions) throw std::runtime_error("Действия с письмами недоступны: база писем не открыта при запуске");
  return *m_actions;
}

QCoro::Task<> MessageActionRunner::run(QList<MessageItem> items, MessageAction action,
                                       std::function<void()> onRemoved) const {
  return runWith(*this, std::move(items), action, std::move(onRemoved));
}

QCoro::Task<> MessageActionRunner::moveToCategory(QList<MessageItem> items, MailCategory category) const {
  return moveWith(*this, std::move(items), category);
}

// `self` is a by-value parameter and lives in the coroutine frame. The steps below refer to it by
// reference, which holds because the walk is awaited before the frame ends.
QCoro::Task<> MessageActionRunner::runWith(MessageActionRunner self, QList<MessageItem> items, MessageAction action,
                                           std::function<void()> onRemoved) {
  Outcome out;
  auto seen = [&self](bool read) -> RemovalStep {
    return [&self, read](MessageItem item) { return withoutRemoval(self.actions().setSeen(std::move(item), read)); };
  };
  auto flagged = [&self](bool flag) -> RemovalStep {
    return [&self, flag](MessageItem item) { return withoutRemoval(self.actions().setFlagged(std::move(item), flag)); };
  };
  using Removing = QCoro::Task<Removal> (MessageActionService::*)(MessageItem);
  auto removing = [&self](Removing method) -> RemovalStep {
    return [&self, method](MessageItem item) { return (self.actions().*method)(std::move(item)); };
  };
  // Called before the first step starts, so the caller hears of the removal before any call has
  // succeeded, and also when a later one fails. NotSpam and the marking actions do not call it.
  auto removed = [&onRemoved] {
    if (onRemoved) onRemoved();
  };
  // Not a coroutine itself: it runs at once and returns the chosen walk's task, and the walks take
  // the items and the step by value. An action matching no case gets an empty task, so the await
  // below still has something to wait on.
  QCoro::Task<> walk = [&]() -> QCoro::Task<> {
    switch (action) {
    case MessageAction::MarkRead: return allAtOnce(items, seen(true), &out);
    case MessageAction::MarkUnread: return allAtOnce(items, seen(false), &out);
    case MessageAction::Flag: return allAtOnce(items, flagged(true), &out);
    case MessageAction::Unflag: return allAtOnce(items, flagged(false), &out);
    case MessageAction::Archive:
      removed();
      // Messages that cannot be archived are left out before the walk and cause no error.
      return allAtOnce(filtered(items, isArchivable), removing(&MessageActionService::archive), &out);
    case MessageAction::ToInbox:
      removed();
      return allAtOnce(filtered(items, &MailActions::canMoveToInbox), removing(&MessageActionService::moveToInbox),
                       &out);
    case MessageAction::Trash: removed(); return allAtOnce(items, removing(&MessageActionService::trash), &out);
    case MessageAction::Spam: removed(); return oneAfterAnother(items, removing(&MessageActionService::markSpam), &out);
    case MessageAction::NotSpam: return oneAfterAnother(items, removing(&MessageActionService::markNotSpam), &out);
    }
    return []() -> QCoro::Task<> { co_return; }();
  }();
  co_await walk;

  // The host may have been destroyed during the await. The action has been carried out by then;
  // only the report is dropped.
  if (!self.m_messenger) co_return;
  SnackBarHost &messenger = *self.m_messenger;
  const ActionReport report = reportOf(action, int(items.size()), int(out.removals.size()), bool(out.error));
  switch (report.kind) {
  case ActionReport::error: showActionError(messenger, out.error, out.removals); break;
  case ActionReport::removals: showRemovalsSnackBar(messenger, out.removals); break;
  case ActionReport::plain: messenger.show(report.text); break;
  case ActionReport::nothing: break;
  }
}

QCoro::Task<> MessageActionRunner::moveWith(MessageActionRunner self, QList<MessageItem> items, MailCategory category) {
  // If the second of three messages fails, the first stays moved, the third is not attempted, and
  // the error is the only report.
  for (const MessageItem &item : items) {
    try {
      QCoro::Task<> moving = self.actions().moveToCategory(item, category);
      co_await moving;
    } catch (...) {
      if (self.m_messenger) showActionError(*self.m_messenger, std::current_exception());
      co_return;
    }
  }
  if (self.m_messenger && !items.isEmpty()) self.m_messenger->show(categoryMoveText(items, category));
}

void showActionError(SnackBarHost &messenger, std::exception_ptr error) { messenger.show(describeMailError(error)); }

void showActionError(SnackBarHost &messenger, std::exception_ptr error, QList<Removal> removals) {
  if (removals.isEmpty()) {
    showActionError(messenger, error);
    return;
  }
  offerUndo(messenger, describeMailError(error), std::move(removals));
}

void showRemovalsSnackBar(SnackBarHost &messenger, QList<Removal> removals) {
  if (removals.isEmpty()) return;
  // The text is built in its own statement because the order in which arguments are evaluated is
  // unspecified: inside the call below, the list could be moved from before it was read.
  const QString text = removalsText(removals);
  offerUndo(messenger, text, std::move(removals));
}

void copyCode(SnackBarHost &messenger, const QString &code) {
  if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(code);
  // Must come before show, or it would take down the confirmation itself.
  messenger.hide();
  messenger.show(QStringLiteral("Код ") + code + QStringLiteral(" скопирован"));
}

} // namespace olvik
