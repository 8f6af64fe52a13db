/*
 * Connects QML and the reader to the code that acts on messages. Input from QML is turned into
 * plain `MessageItem` lists, and a runner built from the current service and messenger does the
 * work in detached tasks that own copies of what they need. The actions sheet is kept here as
 * state: `showMessageActions` fills it, and a pick or `closeSheet` empties its callbacks through
 * `takeSheet`. A pick checks its argument and that the sheet is open, then goes through `pick`,
 * and only then starts the work.
 */
#include "features/mail/presentation/actions/message_actions.h"

#include "core/services/service_registry.h"
#include "features/mail/presentation/actions/message_selection.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <QQmlEngine>

namespace olvik {

namespace {

// A value that is not a function gives an empty `std::function`, so code that receives the result
// must test it before calling, as `pick` does.
std::function<void()> callable(const QJSValue &value) {
  if (!value.isCallable()) return {};
  return [value]() mutable { value.call(); };
}

// The category buttons of the sheet: every category a message can be moved
// to by hand, less the one they all share.
QStringList offeredCategories(std::optional<MailCategory> common) {
  QStringList names;
  for (MailCategory c :
       {MailCategory::important, MailCategory::codes, MailCategory::notifications, MailCategory::newsletters})
    if (c != common) names.append(wireName(c));
  return names;
}

} // namespace

// Leaves `title` and `subtitle` empty; `showMessageActions` fills them in for the sheet.
MessageActionChoices actionChoices(const QList<MessageItem> &items) {
  const MessageActionsFor rules{items};
  const std::optional<MailCategory> common = rules.commonCategory();
  MessageActionChoices choices;
  choices.count = int(items.size());
  choices.seen = rules.seen();
  choices.flag = rules.flag();
  choices.areSpam = rules.areSpam();
  choices.deletesForever = rules.deletesForever();
  choices.canArchive = rules.canArchive();
  choices.canMoveToInbox = rules.canMoveToInbox();
  choices.onlyRestore = rules.onlyRestore();
  choices.commonCategory = common ? wireName(*common) : QString();
  choices.categories = offeredCategories(common);
  return choices;
}

MessageActions::MessageActions(MessageActionService *actions, SnackBarHost *messenger, QObject *parent)
    : QObject(parent), m_actions(actions), m_messenger(messenger) {}

MessageActions *MessageActions::create(QQmlEngine *engine, QJSEngine *) {
  return ServiceRegistry::singleton<MessageActions>(engine);
}

MessageActions &MessageActions::of(QQmlEngine *engine) { return ServiceRegistry::of(engine).get<MessageActions>(); }

// The function is stored, not its result: each `accounts()` call asks it again. The signal comes
// after the assignment so that its handlers already read the new source.
void MessageActions::setAccountSource(std::function<QList<EmailAccount>()> accounts) {
  m_accounts = std::move(accounts);
  Q_EMIT accountsChanged();
}

void MessageActions::run(const QVariant &items, MessageAction action, const QJSValue &onRemoved) {
  if (!isMessageAction(action)) return;
  runDetached(logUi(), "message action",
              [runner = runner(), items = messageItemsFrom(items), action, removed = callable(onRemoved)] {
                return runner.run(items, action, removed);
              });
}

void MessageActions::moveToCategory(const QVariant &items, const QString &category) {
  const std::optional<MailCategory> parsed = tryParseMailCategory(category);
  // A name that does not parse is ignored without a report.
  if (!parsed) return;
  runDetached(logUi(), "category move", [runner = runner(), items = messageItemsFrom(items), category = *parsed] {
    return runner.moveToCategory(items, category);
  });
}

void MessageActions::copyCode(const QString &code) { olvik::copyCode(*m_messenger, code); }

void MessageActions::showError(const QString &text) { m_messenger->show(text); }

// Unlike the QML overload, this returns the task to the caller, who can await the move.
QCoro::Task<> MessageActions::moveToCategory(MessageItem item, MailCategory category) {
  return runner().moveToCategory({std::move(item)}, category);
}

void MessageActions::showActions(MessageItem item, std::function<void()> onRemoved) {
  showMessageActions({std::move(item)}, {}, std::move(onRemoved));
}

void MessageActions::showRemoval(std::shared_ptr<PendingRemoval> removal) {
  showRemovalsSnackBar(*m_messenger, {std::move(removal)});
}

void MessageActions::showError(std::exception_ptr error) { showActionError(*m_messenger, error); }

void MessageActions::showText(const QString &text) { m_messenger->show(text); }

MessageActionChoices MessageActions::actionsFor(const QVariant &items) const {
  return actionChoices(messageItemsFrom(items));
}

void MessageActions::showMessageActions(const QVariant &items, const QJSValue &onAction, const QJSValue &onRemoved) {
  showMessageActions(messageItemsFrom(items), callable(onAction), callable(onRemoved));
}

void MessageActions::showMessageActions(QList<MessageItem> items, std::function<void()> onAction,
                                        std::function<void()> onRemoved) {
  // Callers may pass an empty list; any sheet already open then stays as it is.
  if (items.isEmpty()) return;
  MessageActionChoices sheet = actionChoices(items);
  if (items.size() == 1) {
    // `summary` refers into `items`, so the header must be copied out before `items` is moved
    // below.
    const MailSummary &summary = items.first().summary;
    sheet.title = summary.subject.isEmpty() ? QStringLiteral("(без темы)") : summary.subject;
    sheet.subtitle = summary.from.email;
  } else {
    sheet.title = QStringLiteral("Выбрано: ") + QString::number(items.size());
  }
  m_sheetItems = std::move(items);
  m_sheetCallbacks = {std::move(onAction), std::move(onRemoved)};
  m_sheet = std::move(sheet);
  // Set last, with a single signal after it, so that views see the new choices, items and
  // callbacks together. Opening over an open sheet replaces its callbacks without calling them.
  m_sheetOpen = true;
  Q_EMIT sheetChanged();
}

// Takes the callbacks out before signalling, so a handler that opens another sheet cannot mix its
// callbacks with these. `m_sheet` and `m_sheetItems` keep their last values.
MessageActions::SheetCallbacks MessageActions::takeSheet() {
  SheetCallbacks callbacks = std::move(m_sheetCallbacks);
  // A moved-from `std::function` has an unspecified value, hence the explicit reset.
  m_sheetCallbacks = {};
  m_sheetOpen = false;
  Q_EMIT sheetChanged();
  return callbacks;
}

MessageActions::Picked MessageActions::pick() {
  // Copied before the signal and `onAction`, since either may open another sheet and replace
  // `m_sheetItems`.
  Picked picked{m_sheetItems, {}};
  const SheetCallbacks callbacks = takeSheet();
  picked.onRemoved = callbacks.onRemoved;
  if (callbacks.onAction) callbacks.onAction();
  return picked;
}

void MessageActions::pickAction(MessageAction action) {
  // Checked before `pick`, so an invalid action leaves the sheet open, and a second pick after the
  // first finds it closed and does nothing.
  if (!m_sheetOpen || !isMessageAction(action)) return;
  Picked picked = pick();
  runDetached(logUi(), "message action",
              [runner = runner(), items = std::move(picked.items), action, removed = picked.onRemoved] {
                return runner.run(items, action, removed);
              });
}

void MessageActions::pickCategory(const QString &category) {
  const std::optional<MailCategory> parsed = tryParseMailCategory(category);
  if (!m_sheetOpen || !parsed) return;
  // `onRemoved` is dropped here: a category move does not report a removal.
  Picked picked = pick();
  runDetached(logUi(), "category move", [runner = runner(), items = std::move(picked.items), category = *parsed] {
    return runner.moveToCategory(items, category);
  });
}

void MessageActions::closeSheet() {
  if (!m_sheetOpen) return;
  // The returned callbacks are discarded, so dismissing the sheet calls neither of them.
  takeSheet();
}

} // namespace olvik
