/*
 * Turns the action names and script values that come from QML into typed calls, and runs them
 * detached through a MessageActionRunner made anew for each call. Actions arrive directly through
 * run and moveToCategory, or through the sheet: showMessageActions stores the items and callbacks,
 * and pickAction or pickCategory takes them up again. The open flag, map, items and callbacks form
 * one shared sheet state, and sheetChanged is emitted only once they are updated. A name that does
 * not parse does nothing.
 */
#include "features/mail/presentation/message_actions_host.h"

#include "core/services/service_registry.h"
#include "features/mail/presentation/message_selection.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <QQmlEngine>

namespace olvik {

namespace {

// A value that cannot be called gives an empty function, so the result must be tested before a
// call, as pick does. The lambda keeps its own copy of the value, so the script function is still
// held when the call comes later.
std::function<void()> callable(const QJSValue &value) {
  if (!value.isCallable()) return {};
  return [value]() mutable { value.call(); };
}

// The category buttons of the sheet: every category a message can be moved
// to by hand, less the one they all share.
QStringList offeredCategories(std::optional<MailCategory> common) {
  QStringList names;
  // An empty optional is unequal to every category, so without a common one all four are offered;
  // with codes in common, important, notifications and newsletters remain.
  for (MailCategory c : {MailCategory::important, MailCategory::codes, MailCategory::notifications,
                         MailCategory::newsletters})
    if (c != common) names.append(wireName(c));
  return names;
}

} // namespace

QVariantMap actionsMap(const QList<MessageItem> &items) {
  const MessageActionsFor rules{items};
  const std::optional<MailCategory> common = rules.commonCategory();
  return {
      {QStringLiteral("count"), int(items.size())},
      {QStringLiteral("seen"), wireName(rules.seen())},
      {QStringLiteral("flag"), wireName(rules.flag())},
      {QStringLiteral("areSpam"), rules.areSpam()},
      {QStringLiteral("deletesForever"), rules.deletesForever()},
      {QStringLiteral("canArchive"), rules.canArchive()},
      {QStringLiteral("canMoveToInbox"), rules.canMoveToInbox()},
      {QStringLiteral("onlyRestore"), rules.onlyRestore()},
      {QStringLiteral("commonCategory"), common ? wireName(*common) : QString()},
      {QStringLiteral("categories"), offeredCategories(common)},
  };
}

MessageActionsHost::MessageActionsHost(MessageActionService *actions, SnackBarHost *messenger, QObject *parent)
    : QObject(parent), m_actions(actions), m_messenger(messenger) {}

MessageActionsHost *MessageActionsHost::create(QQmlEngine *engine, QJSEngine *) {
  return ServiceRegistry::singleton<MessageActionsHost>(engine);
}

MessageActionsHost &MessageActionsHost::of(QQmlEngine *engine) { return ServiceRegistry::of(engine).get<MessageActionsHost>(); }

// The source is stored before the signal, so a slot that calls accounts() at once already reads
// from the new one.
void MessageActionsHost::setAccountSource(std::function<QList<EmailAccount>()> accounts) {
  m_accounts = std::move(accounts);
  Q_EMIT accountsChanged();
}

void MessageActionsHost::run(const QVariant &items, const QString &action, const QJSValue &onRemoved) {
  const std::optional<MessageAction> parsed = tryParseMessageAction(action);
  if (!parsed) return;
  // The items are converted and captured here, so the task acts on the messages as they stood at
  // the call.
  runDetached(logUi(), "message action",
              [runner = runner(), items = messageItemsFrom(items), action = *parsed, removed = callable(onRemoved)] {
                return runner.run(items, action, removed);
              });
}

void MessageActionsHost::moveToCategory(const QVariant &items, const QString &category) {
  const std::optional<MailCategory> parsed = tryParseMailCategory(category);
  if (!parsed) return;
  runDetached(logUi(), "category move", [runner = runner(), items = messageItemsFrom(items), category = *parsed] {
    return runner.moveToCategory(items, category);
  });
}

// The namespace must be spelled out: inside the class the plain name finds this one-argument
// member and hides the free function.
void MessageActionsHost::copyCode(const QString &code) { olvik::copyCode(*m_messenger, code); }

void MessageActionsHost::showError(const QString &text) { m_messenger->show(text); }

QVariantMap MessageActionsHost::actionsFor(const QVariant &items) const { return actionsMap(messageItemsFrom(items)); }

void MessageActionsHost::showMessageActions(const QVariant &items, const QJSValue &onAction, const QJSValue &onRemoved) {
  showMessageActions(messageItemsFrom(items), callable(onAction), callable(onRemoved));
}

void MessageActionsHost::showMessageActions(QList<MessageItem> items, std::function<void()> onAction,
                                            std::function<void()> onRemoved) {
  // An empty list opens nothing and leaves a sheet that is already open as it is.
  if (items.isEmpty()) return;
  QVariantMap sheet = actionsMap(items);
  if (items.size() == 1) {
    const MailSummary &summary = items.first().summary;
    sheet.insert(QStringLiteral("title"),
                 summary.subject.isEmpty() ? QStringLiteral("(без темы)") : summary.subject);
    sheet.insert(QStringLiteral("subtitle"), summary.from.email);
  } else {
    sheet.insert(QStringLiteral("title"), QStringLiteral("Выбрано: ") + QString::number(items.size()));
    sheet.insert(QStringLiteral("subtitle"), QString());
  }
  // A sheet still open is replaced here, and its callbacks are dropped uncalled. The signal comes
  // last because it announces both sheetOpen and sheet.
  m_sheetItems = std::move(items);
  m_sheetCallbacks = {std::move(onAction), std::move(onRemoved)};
  m_sheet = std::move(sheet);
  m_sheetOpen = true;
  Q_EMIT sheetChanged();
}

// Nothing is written after the signal, so a slot that opens another sheet keeps its new state. The
// items and the map are left in place; only the callbacks are taken out.
MessageActionsHost::SheetCallbacks MessageActionsHost::takeSheet() {
  SheetCallbacks callbacks = std::move(m_sheetCallbacks);
  m_sheetCallbacks = {};
  m_sheetOpen = false;
  Q_EMIT sheetChanged();
  return callbacks;
}

MessageActionsHost::Picked MessageActionsHost::pick() {
  // The items are copied first, since the signal in takeSheet or onAction itself may open another
  // sheet and replace them. onAction runs after the close, so a sheet it opens stays open.
  Picked picked{m_sheetItems, {}};
  const SheetCallbacks callbacks = takeSheet();
  picked.onRemoved = callbacks.onRemoved;
  if (callbacks.onAction) callbacks.onAction();
  return picked;
}

void MessageActionsHost::pickAction(const QString &action) {
  const std::optional<MessageAction> parsed = tryParseMessageAction(action);
  // A second pick after the close stops here, while an unknown name leaves the sheet open.
  if (!m_sheetOpen || !parsed) return;
  Picked picked = pick();
  runDetached(logUi(), "message action",
              [runner = runner(), items = std::move(picked.items), action = *parsed, removed = picked.onRemoved] {
                return runner.run(items, action, removed);
              });
}

void MessageActionsHost::pickCategory(const QString &category) {
  const std::optional<MailCategory> parsed = tryParseMailCategory(category);
  if (!m_sheetOpen || !parsed) return;
  Picked picked = pick();
  runDetached(logUi(), "category move", [runner = runner(), items = std::move(picked.items), category = *parsed] {
    return runner.moveToCategory(items, category);
  });
}

void MessageActionsHost::closeSheet() {
  if (!m_sheetOpen) return;
  // The returned callbacks are dropped, so closing without a choice calls neither.
  takeSheet();
}

} // namespace olvik
