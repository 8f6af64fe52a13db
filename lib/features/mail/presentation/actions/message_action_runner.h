#pragma once

#include "classification/mail_category.h"
#include "features/mail/data/message_action_service.h"
#include "features/mail/data/pending_removal.h"
#include "features/mail/presentation/actions/message_actions_for.h"
#include "shared/domain/message_item.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

namespace olvik {

class SnackBarHost;

// How one action's outcome reaches the user, chosen from what happened.
struct ActionReport {
  enum Kind { nothing, plain, error, removals };
  Kind kind = nothing;
  QString text; // the plain snack bar's text
  bool operator==(const ActionReport &) const = default;
};

// The report of `run`: an error first, then removals (with undo), then a count
// for two or more messages, else nothing.
ActionReport reportOf(MessageAction action, int given, int removals, bool failed);
// The snack-bar text after moving `items` to `category`.
QString categoryMoveText(const QList<MessageItem> &items, MailCategory category);

// Carries out one action on many messages through the message actions and
// reports the result in the messenger's snack bar: an error, the removals with
// "Отменить", or a count. It copies itself into each run, so the screen or
// sheet that made it may go while the action runs. Event-loop thread.
class MessageActionRunner {
public:
  // `actions` outlives every run; without it (views shown without the mail
  // services) each action fails with the reason.
  MessageActionRunner(MessageActionService *actions, SnackBarHost *messenger);

  // Completes when every message has been handled and the report shown; never fails.
  QCoro::Task<> run(QList<MessageItem> items, MessageAction action, std::function<void()> onRemoved = {}) const;
  // Stops at the first failure; never fails.
  QCoro::Task<> moveToCategory(QList<MessageItem> items, MailCategory category) const;
  // The service a single step calls; throws the reason when there is none.
  MessageActionService &actions() const;

private:
  static QCoro::Task<> runWith(MessageActionRunner self, QList<MessageItem> items, MessageAction action,
                               std::function<void()> onRemoved);
  static QCoro::Task<> moveWith(MessageActionRunner self, QList<MessageItem> items, MailCategory category);

  MessageActionService *m_actions;
  QPointer<SnackBarHost> m_messenger;
};

// The error snack bar: the user's text of the failure.
void showActionError(SnackBarHost &messenger, std::exception_ptr error);
// The removal snack bar with "Отменить", which undoes every removal. It stays
// until dismissed or replaced, and goes by itself once no removal can be undone
// any more. Nothing for no removals.
void showRemovalsSnackBar(SnackBarHost &messenger, QList<std::shared_ptr<PendingRemoval>> removals);
// The error snack bar that still offers to undo the removals made before the
// failure; the plain error bar when there are none.
void showActionError(SnackBarHost &messenger, std::exception_ptr error,
                     QList<std::shared_ptr<PendingRemoval>> removals);
// Puts the code on the clipboard and confirms it: "Код … скопирован".
void copyCode(SnackBarHost &messenger, const QString &code);

} // namespace olvik
