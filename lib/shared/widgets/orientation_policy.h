#pragma once

#include <QObject>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <algorithm>
#include <optional>

class QScreen;

namespace olvik {

// The orientation policy that wraps every page: it classifies the window as
// large (shorter side at least 600 logical pixels) or not and applies the
// policy for that class once per change of class, not on every layout. On the
// desktop applying the policy imposes nothing. UI thread.
class OrientationPolicy : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QSizeF size READ size WRITE setSize NOTIFY sizeChanged)
  Q_PROPERTY(int appliedCount READ appliedCount NOTIFY applied)

public:
  using QObject::QObject;

  static bool isLarge(QSizeF logicalSize) { return std::min(logicalSize.width(), logicalSize.height()) >= 600; }
  // The start-up step: classifies the first screen (its physical size over its
  // device-pixel ratio) and applies the policy for it.
  static void applyAtLaunch(const QScreen *screen);

  QSizeF size() const { return m_size; }
  void setSize(QSizeF size);
  int appliedCount() const { return m_appliedCount; }
  std::optional<bool> lastApplied() const { return m_large; }

Q_SIGNALS:
  void sizeChanged();
  void applied(bool large);

private:
  static void apply(bool large);

  QSizeF m_size;
  std::optional<bool> m_large;
  int m_appliedCount = 0;
};

} // namespace olvik
