/*
 * Keeps the selected messages in order, with two lookups beside the list: key to position, and the
 * set of refs. Each change builds a new list and hands it to `replace`, the one place that writes
 * the three members and emits `changed`. The QML overloads first turn their argument into message
 * items with `messageItemsFrom`, which other code uses for the same purpose.
 */
#include "features/mail/presentation/actions/message_selection.h"

#include "core/services/service_registry.h"
#include "features/mail/presentation/list/message_list_model.h"
#include "features/mail/presentation/list/message_row_list.h"

#include <QJSValue>
#include <QQmlEngine>

namespace olvik {

MessageSelection::MessageSelection(QObject *parent) : QObject(parent) {}

MessageSelection *MessageSelection::create(QQmlEngine *engine, QJSEngine *) {
  return ServiceRegistry::singleton<MessageSelection>(engine);
}

bool MessageSelection::allSelected(const QList<MessageItem> &shown) const {
  if (shown.isEmpty()) return false;
  for (const MessageItem &item : shown)
    if (!contains(item.ref.key())) return false;
  return true;
}

void MessageSelection::toggle(const MessageItem &item) {
  QList<MessageItem> items = m_items;
  const auto found = m_index.constFind(item.ref.key());
  // The stored position is valid because `replace` renumbers after every change: removing B from
  // A, B, C moves C from position 2 to 1.
  if (found != m_index.constEnd())
    items.removeAt(*found);
  else
    items.append(item);
  replace(std::move(items));
}

void MessageSelection::toggleGroup(const QList<MessageItem> &group) {
  if (group.isEmpty()) return;
  QList<MessageItem> items = m_items;
  // Only the first item decides. With B alone selected, toggling the group A, B finds A unselected
  // and appends it, giving B, A; toggling again removes both.
  if (contains(group.first().ref.key())) {
    QSet<QString> dropped;
    for (const MessageItem &item : group) dropped.insert(item.ref.key());
    items.removeIf([&](const MessageItem &item) { return dropped.contains(item.ref.key()); });
  } else {
    for (const MessageItem &item : group)
      if (!contains(item.ref.key())) items.append(item);
  }
  replace(std::move(items));
}

// Keeps the first occurrence of each key, since `m_index` can hold only one position per key. An
// empty list empties the selection and, unlike `clear`, emits `changed` even if it was empty
// already.
void MessageSelection::selectAll(const QList<MessageItem> &items) {
  QList<MessageItem> unique;
  QSet<QString> seen;
  for (const MessageItem &item : items)
    if (!seen.contains(item.ref.key())) {
      seen.insert(item.ref.key());
      unique.append(item);
    }
  replace(std::move(unique));
}

void MessageSelection::toggle(const QVariant &item) {
  const QList<MessageItem> items = messageItemsFrom(item);
  // A value that does not yield exactly one message is ignored.
  if (items.size() == 1) toggle(items.first());
}

void MessageSelection::selectAll(const QVariant &items) { selectAll(messageItemsFrom(items)); }

void MessageSelection::clear() {
  if (m_items.isEmpty()) return;
  replace({});
}

bool MessageSelection::allSelected(const QVariant &shown) const { return allSelected(messageItemsFrom(shown)); }

QVariantList MessageSelection::itemValues() const {
  QVariantList values;
  values.reserve(m_items.size());
  for (const MessageItem &item : m_items) values.append(messageItemValue(item));
  return values;
}

// Rebuilds both lookups in full, so a change costs time proportional to the selection. The signal
// must stay last: handlers may ask `contains` or `items` and need all three members to agree.
void MessageSelection::replace(QList<MessageItem> items) {
  m_items = std::move(items);
  m_index.clear();
  m_refs.clear();
  for (qsizetype i = 0; i < m_items.size(); ++i) {
    m_index.insert(m_items[i].ref.key(), i);
    m_refs.insert(m_items[i].ref);
  }
  Q_EMIT changed();
}

QVariant messageItemValue(const MessageItem &item) { return QVariant::fromValue(item); }

QList<MessageItem> messageItemsFrom(const QVariant &value) {
  if (value.metaType() == QMetaType::fromType<MessageItem>()) return {value.value<MessageItem>()};
  // A JavaScript value is unwrapped and examined again, so arrays and objects passed from QML
  // reach the cases below.
  if (value.metaType() == QMetaType::fromType<QJSValue>()) return messageItemsFrom(value.value<QJSValue>().toVariant());
  // Null for anything that is not an object pointer, which then falls through to the list case; an
  // object of another type gives no messages.
  if (auto *object = value.value<QObject *>()) {
    if (auto *list = qobject_cast<MessageListModel *>(object))
      return QList<MessageItem>(list->items().begin(), list->items().end());
    if (auto *rows = qobject_cast<MessageRowList *>(object)) return rows->shownItems();
    return {};
  }
  if (value.canConvert<QVariantList>()) {
    QList<MessageItem> items;
    // Elements that are not message values are skipped, so the result may be shorter than the
    // input.
    for (const QVariant &element : value.toList())
      if (element.metaType() == QMetaType::fromType<MessageItem>()) items.append(element.value<MessageItem>());
    return items;
  }
  return {};
}

} // namespace olvik
