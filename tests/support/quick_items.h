#pragma once

#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTest>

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

// Whether a focus ring is drawn inside `control`.
inline bool focusRingShown(const QQuickItem *control) {
  for (const QQuickItem *child : control->childItems()) {
    if (QString::fromLatin1(child->metaObject()->className()).startsWith(u"FocusRing") && child->isVisible())
      return true;
    if (focusRingShown(child)) return true;
  }
  return false;
}

// Presses Tab until `reached` holds for the item with the active focus; false
// when it never does within `presses`.
inline bool tabUntil(QQuickWindow &window, const std::function<bool(QQuickItem *)> &reached, int presses = 60) {
  for (int press = 0; press < presses; ++press) {
    QTest::keyClick(&window, Qt::Key_Tab);
    if (QQuickItem *focused = window.activeFocusItem(); focused && reached(focused)) return true;
  }
  return false;
}

// Whether `item` is the control named `name` or lies inside it.
inline bool isOrInside(const QQuickItem *item, const QString &name) {
  for (; item; item = item->parentItem())
    if (item->objectName() == name) return true;
  return false;
}

} // namespace olvik::test
