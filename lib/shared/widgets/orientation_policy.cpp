#include "shared/widgets/orientation_policy.h"

#include <QScreen>

namespace olvik {

void OrientationPolicy::applyAtLaunch(const QScreen *screen) {
  if (!screen) return;
  // QScreen::size() is already the physical size over the device-pixel ratio.
  apply(isLarge(QSizeF(screen->size())));
}

void OrientationPolicy::setSize(QSizeF size) {
  if (size == m_size) return;
  m_size = size;
  Q_EMIT sizeChanged();
  if (size.isEmpty()) return;
  const bool large = isLarge(size);
  if (m_large == large) return;
  m_large = large;
  ++m_appliedCount;
  apply(large);
  Q_EMIT applied(large);
}

void OrientationPolicy::apply(bool) {
  // Desktop windows rotate with nothing: there is no orientation to lock.
}

} // namespace olvik
