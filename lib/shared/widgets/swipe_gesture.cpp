/*
 * Turns horizontal drag deltas into a row offset, an armed state and, on release, a triggered
 * side. The drag methods accumulate the finger's travel in m_raw, while m_offset holds the damped
 * position that is shown. Release either springs the offset back to 0 or, for an armed side that
 * dismisses, collapses the row first and emits triggered when that ends. While m_collapsing is
 * set, the drag methods return at once.
 */
#include "shared/widgets/swipe_gesture.h"

#include <algorithm>
#include <cmath>

namespace olvik {

SwipeGesture::SwipeGesture(QObject *parent) : QObject(parent) {
  m_settle.setDuration(kAnimationMs);
  m_settle.setEasingCurve(QEasingCurve::OutCubic);
  connect(&m_settle, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
    // Setting a new start value on the stopped animation can also emit valueChanged; only a
    // running one may move the row.
    if (m_settle.state() == QAbstractAnimation::Running) setOffset(value.toDouble());
  });

  m_collapseAnimation.setDuration(kAnimationMs);
  m_collapseAnimation.setEasingCurve(QEasingCurve::OutQuint);
  m_collapseAnimation.setStartValue(1.0);
  m_collapseAnimation.setEndValue(0.0);
  connect(&m_collapseAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
    if (m_collapseAnimation.state() != QAbstractAnimation::Running) return;
    m_collapse = value.toDouble();
    Q_EMIT collapseChanged();
  });
  connect(&m_collapseAnimation, &QVariantAnimation::finished, this, [this] {
    m_collapse = 0;
    Q_EMIT collapseChanged();
    Q_EMIT triggered(m_collapsing);
  });
}

// Follows the finger up to kArmDistance, then at 35%: 100 units further add 35, until kMaxOffset
// caps the result. The sign of x is kept.
double SwipeGesture::resist(double x) {
  double m = std::abs(x);
  if (m > kArmDistance) m = kArmDistance + (m - kArmDistance) * 0.35;
  m = std::min(m, kMaxOffset);
  return std::copysign(m, x);
}

void SwipeGesture::setActions(bool hasStart, bool hasEnd, bool startDismisses, bool endDismisses) {
  m_hasStart = hasStart;
  m_hasEnd = hasEnd;
  m_startDismisses = startDismisses;
  m_endDismisses = endDismisses;
  Q_EMIT actionsChanged();
}

void SwipeGesture::dragStarted() {
  if (m_collapsing != None) return;
  m_settle.stop();
  // Continue from where the row is shown, also in the middle of springing back.
  m_raw = m_offset;
}

void SwipeGesture::dragUpdated(double dx) {
  if (m_collapsing != None) return;
  m_raw += dx;
  // Pulling towards a side without an action holds the row at 0 and forgets that travel, so
  // turning back responds at once.
  if ((m_raw > 0 && !m_hasStart) || (m_raw < 0 && !m_hasEnd)) m_raw = 0;
  setOffset(resist(m_raw));
  setArmed(std::abs(m_offset) >= kArmDistance);
}

void SwipeGesture::dragEnded() {
  if (m_collapsing != None) return;
  const Side side = m_offset > 0 ? Start : m_offset < 0 ? End : None;
  const bool hasAction = (side == Start && m_hasStart) || (side == End && m_hasEnd);
  const bool fires = m_armed && hasAction;
  const bool dismisses = (side == Start && m_startDismisses) || (side == End && m_endDismisses);
  if (fires && dismisses) {
    m_collapsing = side;
    // The handler of the animation's finished signal emits triggered, so this branch returns
    // without emitting it.
    m_collapseAnimation.start();
    return;
  }
  // Disarming here is the release, not a movement back: no haptic signal.
  if (m_armed) {
    m_armed = false;
    Q_EMIT armedChanged();
  }
  if (fires) Q_EMIT triggered(side);
  m_settle.stop();
  m_settle.setStartValue(m_offset);
  m_settle.setEndValue(0.0);
  m_settle.start();
}

void SwipeGesture::setOffset(double offset) {
  if (offset == m_offset) return;
  m_offset = offset;
  Q_EMIT offsetChanged();
}

void SwipeGesture::setArmed(bool armed) {
  if (armed == m_armed) return;
  m_armed = armed;
  Q_EMIT armedChanged();
  Q_EMIT haptic(armed ? MediumImpact : SelectionClick);
}

} // namespace olvik
