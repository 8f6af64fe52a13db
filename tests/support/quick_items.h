#pragma once

#include <QQuickItem>
#include <QString>

#include <functional>

namespace olvik::test {

// The first item in the tree under `item` (itself included) with this object
// name for which `accept` holds (any, without it). Walks the item tree, so it
// finds items a Repeater or a view made, which are not QObject children.
inline QQuickItem *findNamedItem(QQuickItem *item, const QString &name,
                                 const std::function<bool(QQuickItem *)> &accept = {}) {
  if (item->objectName() == name && (!accept || accept(item))) return item;
  for (QQuickItem *child : item->childItems())
    if (QQuickItem *found = findNamedItem(child, name, accept)) return found;
  return nullptr;
}

// Whether the item is visible and has an area.
inline bool onScreen(const QQuickItem *item) {
  return item && item->isVisible() && item->width() > 0 && item->height() > 0;
}

} // namespace olvik::test
