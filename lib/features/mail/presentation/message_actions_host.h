#pragma once

#include "features/accounts/domain/email_account.h"
#include "features/mail/presentation/message_action_runner.h"

#include <QJSValue>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QQmlEngine;
class QJSEngine;

namespace olvik {

// The views' way to act on messages, the QML singleton `MessageActions`: runs
// an action or a category move with its report, copies a code, shows an error,
// and holds the actions sheet that `showMessageActions` opens (the root view
// shows it above every page). It also hands the row lists the accounts and the
// runner they need. UI thread; lives as long as the application.
class MessageActionsHost : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(MessageActions)
  QML_SINGLETON
  Q_PROPERTY(bool sheetOpen READ sheetOpen NOTIFY sheetChanged)
  // What the open sheet shows: "title", "subtitle", "count", "seen", "flag",
  // "canMoveToInbox", "canArchive", "deletesForever", "areSpam" and
  // "categories" (the wire names of the categories it offers).
  Q_PROPERTY(QVariantMap sheet READ sheet NOTIFY sheetChanged)

public:
  // `actions` may be null (views shown without the mail services): every action then fails with the reason.
  MessageActionsHost(MessageActionService *actions, SnackBarHost *messenger, QObject *parent = nullptr);
  static MessageActionsHost *create(QQmlEngine *engine, QJSEngine *);
  static MessageActionsHost &of(QQmlEngine *engine);

  MessageActionRunner runner() const { return MessageActionRunner(m_actions, m_messenger); }
  SnackBarHost &messenger() const { return *m_messenger; }
  // Tests put their own actions in place of MailActions.
  void setActions(MessageActionService *actions) { m_actions = actions; }
  MessageActionService *actions() const { return m_actions; }

  QList<EmailAccount> accounts() const { return m_accounts ? m_accounts() : QList<EmailAccount>{}; }
  // Where the accounts come from; call accountsChanged() when they change.
  void setAccountSource(std::function<QList<EmailAccount>()> accounts);

  // Runs `action` ("markRead", "archive", …) on the messages; `onRemoved` is
  // called before an action that takes them away.
  Q_INVOKABLE void run(const QVariant &items, const QString &action, const QJSValue &onRemoved = {});
  // Moves the messages to the category (a wire name).
  Q_INVOKABLE void moveToCategory(const QVariant &items, const QString &category);
  Q_INVOKABLE void copyCode(const QString &code);
  // An error snack bar with a text already made for the user.
  Q_INVOKABLE void showError(const QString &text);
  // MessageActionsFor of the messages, under the names of its getters
  // (actions by their wire names, commonCategory "" for none) and "count".
  Q_INVOKABLE QVariantMap actionsFor(const QVariant &items) const;

  // Opens the actions sheet for the messages. `onAction` runs when anything is
  // picked, `onRemoved` when the picked action takes the messages away.
  Q_INVOKABLE void showMessageActions(const QVariant &items, const QJSValue &onAction = {},
                                      const QJSValue &onRemoved = {});
  void showMessageActions(QList<MessageItem> items, std::function<void()> onAction = {},
                          std::function<void()> onRemoved = {});
  // The sheet's choices: each closes it, calls onAction, then acts.
  Q_INVOKABLE void pickAction(const QString &action);
  Q_INVOKABLE void pickCategory(const QString &category);
  Q_INVOKABLE void closeSheet();

  bool sheetOpen() const { return m_sheetOpen; }
  QVariantMap sheet() const { return m_sheet; }

Q_SIGNALS:
  void sheetChanged();
  void accountsChanged();

private:
  struct SheetCallbacks {
    std::function<void()> onAction;
    std::function<void()> onRemoved;
  };
  struct Picked {
    QList<MessageItem> items;
    std::function<void()> onRemoved;
  };
  SheetCallbacks takeSheet();
  // Closes the sheet and calls its onAction; gives what the pick acts on.
  Picked pick();

  MessageActionService *m_actions;
  SnackBarHost *m_messenger;
  std::function<QList<EmailAccount>()> m_accounts;
  bool m_sheetOpen = false;
  QVariantMap m_sheet;
  QList<MessageItem> m_sheetItems;
  SheetCallbacks m_sheetCallbacks;
};

// MessageActionsFor of the items as the views read it.
QVariantMap actionsMap(const QList<MessageItem> &items);

} // namespace olvik
