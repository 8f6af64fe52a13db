#pragma once

#include "shared/domain/message_item.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace olvik {

// The messages the user has selected across the application, the QML
// singleton `MessageSelection`: ordered as they were selected, keyed by
// MessageRef.key. A selection is active while it is not empty. It survives
// navigation; the list screens clear it. Every change emits `changed`, except
// clearing an empty selection. UI thread; lives as long as the application.
class MessageSelection : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(int count READ count NOTIFY changed)
  Q_PROPERTY(bool active READ active NOTIFY changed)
  // The selected messages in selection order, as values to hand back to
  // MessageSelection and MessageActions.
  Q_PROPERTY(QVariantList items READ itemValues NOTIFY changed)

public:
  // No default constructor: QML must take the container's instance through create().
  explicit MessageSelection(QObject *parent);
  static MessageSelection *create(QQmlEngine *engine, QJSEngine *);

  const QList<MessageItem> &items() const { return m_items; }
  int count() const { return int(m_items.size()); }
  bool active() const { return !m_items.isEmpty(); }
  bool contains(const QString &key) const { return m_index.contains(key); }
  bool contains(const MessageRef &ref) const { return m_refs.contains(ref); }
  // Whether `shown` is not empty and every one of them is selected.
  bool allSelected(const QList<MessageItem> &shown) const;

  // Removes the item when selected, else adds it at the end.
  void toggle(const MessageItem &item);
  // A conversation's row: removes all of `group` when its first item (the row's
  // representative) is selected, else adds those of them not yet selected.
  void toggleGroup(const QList<MessageItem> &group);
  // The selection becomes exactly these items.
  void selectAll(const QList<MessageItem> &items);

  // The QML forms take what messageItemsFrom() understands.
  Q_INVOKABLE void toggle(const QVariant &item);
  Q_INVOKABLE void selectAll(const QVariant &items);
  Q_INVOKABLE void clear();
  Q_INVOKABLE bool isSelected(const QString &key) const { return contains(key); }
  Q_INVOKABLE bool allSelected(const QVariant &shown) const;

  QVariantList itemValues() const;

Q_SIGNALS:
  void changed();

private:
  void replace(QList<MessageItem> items);

  QList<MessageItem> m_items;
  QHash<QString, qsizetype> m_index;
  QSet<MessageRef> m_refs;
};

// A message as a QML value (the list role "messageItem"), and back.
QVariant messageItemValue(const MessageItem &item);
// The messages of a QML value: one message value, a list of them, or a
// message list (MessageListModel, or a row list's shown messages).
QList<MessageItem> messageItemsFrom(const QVariant &value);

} // namespace olvik
