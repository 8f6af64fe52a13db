/*
 * Holds the current theme and moves it to light or dark. The mode and the platform's appearance
 * both feed retarget(), which picks the target and starts the animation; its ticks write the blend
 * to m_current and emit themeChanged.
 */
#include "core/theme/theme.h"

#include "core/services/service_registry.h"
#include "core/theme/categories.h"

#include <QQmlEngine>

namespace olvik {

Theme::Theme(QObject *parent)
    : QObject(parent), m_from(SelkoTheme::light()), m_target(m_from), m_current(m_from),
      m_text(SelkoTypography::textTheme()) {
  m_animation.setDuration(200);
  m_animation.setEasingCurve(QEasingCurve::Linear);
  m_animation.setStartValue(0.0);
  m_animation.setEndValue(1.0);
  connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
    // Setting the duration or the end points also reports a value; only a running blend counts.
    if (m_animation.state() != QAbstractAnimation::Running) return;
    m_current = m_from.lerp(m_target, value.toDouble());
    Q_EMIT themeChanged();
  });
  connect(&m_animation, &QVariantAnimation::finished, this, [this] {
    // Assigning the target removes rounding left by the blend and the zero-size shadows that
    // lerpShadows keeps.
    m_current = m_target;
    Q_EMIT themeChanged();
  });
}

Theme *Theme::create(QQmlEngine *engine, QJSEngine *) { return ServiceRegistry::singleton<Theme>(engine); }

CategoryColors Theme::category(const QString &wireName) const {
  return m_current.tokens.category(categoryForDrawing(wireName));
}

void Theme::setMode(const QString &mode) {
  const QString name = (mode == u"light" || mode == u"dark") ? mode : QStringLiteral("system");
  if (name == m_mode) return;
  m_mode = name;
  Q_EMIT modeChanged();
  retarget();
}

void Theme::setSystemDark(bool dark) {
  if (dark == m_systemDark) return;
  // Stored even when the mode is fixed, so a later change to "system" finds the right value.
  m_systemDark = dark;
  retarget();
}

void Theme::retarget() {
  const bool dark = m_mode == u"dark" || (m_mode == u"system" && m_systemDark);
  // Going from "system" on a dark desktop to "dark" ends here: the mode changed, but the look did
  // not.
  if (dark == m_dark) return;
  m_dark = dark;
  m_animation.stop();
  // Start from what is on screen, so a switch during a switch does not jump.
  m_from = m_current;
  m_target = dark ? SelkoTheme::dark() : SelkoTheme::light();
  // Listeners already see the new isDark() here, while colors() still returns the old look.
  Q_EMIT darkChanged();
  if (m_animation.duration() <= 0) {
    m_current = m_target;
    Q_EMIT themeChanged();
    return;
  }
  m_animation.start();
}

} // namespace olvik
