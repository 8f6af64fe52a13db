/*
 * Remembers where a press began and, on release, decides whether it was a tap outside the focused
 * item. The filter sees the window's events before the window handles them and passes each one on.
 */
#include "app/tap_unfocus.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>

namespace olvik {

TapUnfocus::TapUnfocus(QQuickWindow &window) : QObject(&window), m_window(window) { window.installEventFilter(this); }

bool TapUnfocus::eventFilter(QObject *watched, QEvent *event) {
  if (watched != &m_window) return false;
  if (event->type() == QEvent::MouseButtonPress) {
    m_pressAt = static_cast<QMouseEvent *>(event)->scenePosition();
    m_pressed = true;
  } else if (event->type() == QEvent::MouseButtonRelease && m_pressed) {
    m_pressed = false;
    const QPointF at = static_cast<QMouseEvent *>(event)->scenePosition();
    // Sideways and vertical movement are added: with a drag distance of 10, a move of 4 and 5 is a
    // tap, 5 and 5 is not.
    const bool tap = (at - m_pressAt).manhattanLength() < QGuiApplication::styleHints()->startDragDistance();
    QQuickItem *focused = m_window.activeFocusItem();
    if (tap && focused && focused != m_window.contentItem() && !focused->contains(focused->mapFromScene(at))) {
      // Let the release reach its target first, then take the focus away.
      QMetaObject::invokeMethod(
          this,
          [item = QPointer<QQuickItem>(focused)] {
            // Handling the release may have destroyed the item or moved the focus, so both are
            // checked again.
            if (item && item->hasActiveFocus()) item->setFocus(false, Qt::MouseFocusReason);
          },
          Qt::QueuedConnection);
    }
  }
  return false;
}

} // namespace olvik
