#pragma once

#include "shared/domain/message_ref.h"

#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace olvik {

// The reading pane of a wide list screen, as list rows see it: the message it
// shows (none at first) and `open`, which shows another. `MailTwoPane` owns one
// and offers it to the rows below it only while it is two panes wide; a row
// finds it with `ReaderPaneScope.maybeOf(row)` and opens the message's page
// instead when there is none. When the pane narrows with a message open, the
// selection is cleared and, a frame later and only if the list is still
// shown, `continueAsPage` asks for the message's page.
// Lives as long as its list screen; UI thread.
class ReaderPaneScope : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectedChanged)
  Q_PROPERTY(QString selectedKey READ selectedKey NOTIFY selectedChanged)
  Q_PROPERTY(QString selectedAccountId READ selectedAccountId NOTIFY selectedChanged)
  Q_PROPERTY(QString selectedMailbox READ selectedMailbox NOTIFY selectedChanged)
  Q_PROPERTY(qint64 selectedUid READ selectedUid NOTIFY selectedChanged)
  Q_PROPERTY(bool wide READ wide WRITE setWide NOTIFY wideChanged)
  // Whether the list is on screen (the page is on top of its stack).
  Q_PROPERTY(bool listShown MEMBER m_listShown NOTIFY listShownChanged)

public:
  using QObject::QObject;

  // The scope that rows under `item` use, or null: the nearest item up the
  // parent chain that carries a scope in its `readerPaneScope` property, if
  // that scope is two panes wide.
  static ReaderPaneScope *maybeOf(QQuickItem *item);

  const std::optional<MessageRef> &selected() const { return m_selected; }
  bool hasSelection() const { return m_selected.has_value(); }
  QString selectedKey() const { return m_selected ? m_selected->key() : QString(); }
  QString selectedAccountId() const { return m_selected ? m_selected->accountId : QString(); }
  QString selectedMailbox() const { return m_selected ? m_selected->mailbox : QString(); }
  qint64 selectedUid() const { return m_selected ? m_selected->uid : 0; }

  Q_INVOKABLE void open(const QString &accountId, const QString &mailbox, qint64 uid);
  void open(const MessageRef &ref);
  Q_INVOKABLE void close();
  // Whether the row of `accountId`, `mailbox`, `uid` is the one shown.
  Q_INVOKABLE bool isSelected(const QString &accountId, const QString &mailbox, qint64 uid) const;

  bool wide() const { return m_wide; }
  void setWide(bool wide);

Q_SIGNALS:
  void selectedChanged();
  void wideChanged();
  void listShownChanged();
  // The open message carries on as a page at this route.
  void continueAsPage(const QString &route);

private:
  std::optional<MessageRef> m_selected;
  bool m_wide = true;
  bool m_listShown = true;
};

// `ReaderPaneScope.maybeOf` for the views, as the QML singleton `ReaderPane`:
// `ReaderPane.maybeOf(row)`.
class ReaderPane : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

public:
  using QObject::QObject;
  Q_INVOKABLE olvik::ReaderPaneScope *maybeOf(QQuickItem *item) const { return ReaderPaneScope::maybeOf(item); }
};

} // namespace olvik
