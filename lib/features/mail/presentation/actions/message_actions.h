#pragma once

#include "features/accounts/domain/email_account.h"
#include "features/mail/presentation/actions/message_action_runner.h"
#include "features/mail/presentation/actions/message_actions_for.h"
#include "features/mail/presentation/actions/reader_actions.h"

#include <QJSValue>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QQmlEngine;
class QJSEngine;

namespace olvik {

// MessageActionsFor of some messages as the selection bars and the actions
// sheet read it, with the sheet's header. A plain value.
struct MessageActionChoices {
  Q_GADGET
  Q_PROPERTY(int count MEMBER count)
  Q_PROPERTY(olvik::message_action::Kind seen MEMBER seen)
  Q_PROPERTY(olvik::message_action::Kind flag MEMBER flag)
  Q_PROPERTY(bool areSpam MEMBER areSpam)
  Q_PROPERTY(bool deletesForever MEMBER deletesForever)
  Q_PROPERTY(bool canArchive MEMBER canArchive)
  Q_PROPERTY(bool canMoveToInbox MEMBER canMoveToInbox)
  Q_PROPERTY(bool onlyRestore MEMBER onlyRestore)
  Q_PROPERTY(QString commonCategory MEMBER commonCategory)
  Q_PROPERTY(QStringList categories MEMBER categories)
  Q_PROPERTY(QString title MEMBER title)
  Q_PROPERTY(QString subtitle MEMBER subtitle)

public:
  int count = 0;
  MessageAction seen = MessageAction::MarkRead;
  MessageAction flag = MessageAction::Flag;
  bool areSpam = false;
  bool deletesForever = false;
  bool canArchive = false;
  bool canMoveToInbox = false;
  bool onlyRestore = false;
  // The wire name of the category every message is in, "" for none.
  QString commonCategory;
  // The wire names of the categories offered to move to.
  QStringList categories;
  // The sheet's header; empty outside the sheet.
  QString title;
  QString subtitle;

  bool operator==(const MessageActionChoices &) const = default;
};

// The views' way to act on messages, the QML singleton `MessageActions`: runs
// an action or a category move with its report, copies a code, shows an error,
// and holds the actions sheet that `showMessageActions` opens (the root view
// shows it above every page). It also hands the row lists the accounts and the
// runner they need, and is the reader's ReaderActions. UI thread; lives as
// long as the application.
class MessageActions : public QObject, public ReaderActions {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool sheetOpen READ sheetOpen NOTIFY sheetChanged)
  // What the open sheet shows.
  Q_PROPERTY(olvik::MessageActionChoices sheet READ sheet NOTIFY sheetChanged)

public:
  // `actions` may be null (views shown without the mail services): every action then fails with the reason.
  MessageActions(MessageActionService *actions, SnackBarHost *messenger, QObject *parent = nullptr);
  static MessageActions *create(QQmlEngine *engine, QJSEngine *);
  static MessageActions &of(QQmlEngine *engine);

  MessageActionRunner runner() const { return MessageActionRunner(m_actions, m_messenger); }
  SnackBarHost &messenger() const { return *m_messenger; }
  // Tests put their own actions in place of MailActions.
  void setActions(MessageActionService *actions) { m_actions = actions; }
  MessageActionService *actions() const { return m_actions; }

  QList<EmailAccount> accounts() const { return m_accounts ? m_accounts() : QList<EmailAccount>{}; }
  // Where the accounts come from; call accountsChanged() when they change.
  void setAccountSource(std::function<QList<EmailAccount>()> accounts);

  // Runs `action` on the messages; `onRemoved` is called before an action
  // that takes them away.
  Q_INVOKABLE void run(const QVariant &items, olvik::message_action::Kind action, const QJSValue &onRemoved = {});
  // Moves the messages to the category (a wire name).
  Q_INVOKABLE void moveToCategory(const QVariant &items, const QString &category);
  Q_INVOKABLE void copyCode(const QString &code) override;
  // An error snack bar with a text already made for the user.
  Q_INVOKABLE void showError(const QString &text);
  // What the selection bars offer for the messages (no title).
  Q_INVOKABLE olvik::MessageActionChoices actionsFor(const QVariant &items) const;

  // ReaderActions, for one message.
  QCoro::Task<> moveToCategory(MessageItem item, MailCategory category) override;
  void showActions(MessageItem item, std::function<void()> onRemoved) override;
  void showRemoval(std::shared_ptr<PendingRemoval> removal) override;
  void showError(std::exception_ptr error) override;
  void showText(const QString &text) override;

  // Opens the actions sheet for the messages. `onAction` runs when anything is
  // picked, `onRemoved` when the picked action takes the messages away.
  Q_INVOKABLE void showMessageActions(const QVariant &items, const QJSValue &onAction = {},
                                      const QJSValue &onRemoved = {});
  void showMessageActions(QList<MessageItem> items, std::function<void()> onAction = {},
                          std::function<void()> onRemoved = {});
  // The sheet's choices: each closes it, calls onAction, then acts.
  Q_INVOKABLE void pickAction(olvik::message_action::Kind action);
  Q_INVOKABLE void pickCategory(const QString &category);
  Q_INVOKABLE void closeSheet();

  bool sheetOpen() const { return m_sheetOpen; }
  MessageActionChoices sheet() const { return m_sheet; }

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
  MessageActionChoices m_sheet;
  QList<MessageItem> m_sheetItems;
  SheetCallbacks m_sheetCallbacks;
};

MessageActionChoices actionChoices(const QList<MessageItem> &items);

} // namespace olvik
