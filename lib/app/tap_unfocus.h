#pragma once

#include <QObject>
#include <QPointF>

class QQuickWindow;

namespace olvik {

// The tap-to-unfocus layer of every page: a tap (press and release without a
// drag) anywhere outside the item that holds the keyboard focus removes the
// focus, so a tap beside a text field ends editing. It only watches: the tap
// still reaches whatever lies under it (a button still gets its click).
// Installed once on the window, which holds every page. UI thread.
class TapUnfocus : public QObject {
  Q_OBJECT

public:
  explicit TapUnfocus(QQuickWindow &window);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QQuickWindow &m_window;
  QPointF m_pressAt;
  bool m_pressed = false;
};

} // namespace olvik
