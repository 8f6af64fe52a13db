#pragma once

#include <QQuickItem>
#include <QString>

namespace olvik::test {

// The first item named `name` in the tree under `item` (itself included).
inline QQuickItem *findItem(QQuickItem *item, const QString &name) {
  if (item->objectName() == name) return item;
  for (QQuickItem *child : item->childItems())
    if (QQuickItem *found = findItem(child, name)) return found;
  return nullptr;
}

// Whether the item is visible and has an area.
inline bool onScreen(const QQuickItem *item) {
  return item && item->isVisible() && item->width() > 0 && item->height() > 0;
}

} // namespace olvik::test
