#pragma once

#include "core/theme/selko_theme.h"
#include "core/theme/selko_typography.h"

#include <QObject>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace olvik {

// The current look of the application, read by every view as the QML singleton
// `Theme`: `Theme.colors` (colour roles), `Theme.selko` (tokens), `Theme.text`
// (type scale). It follows the theme mode ("system", "light" or "dark") and, in
// system mode, the platform's appearance; a change blends the old theme into
// the new one over 200 ms, linearly. Lives on the UI thread for the program's life.
class Theme : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY modeChanged)
  Q_PROPERTY(bool dark READ isDark NOTIFY darkChanged)
  Q_PROPERTY(olvik::SelkoColorScheme colors READ colors NOTIFY themeChanged)
  Q_PROPERTY(olvik::SelkoTokens selko READ selko NOTIFY themeChanged)
  Q_PROPERTY(olvik::SelkoTypography text READ text CONSTANT)

public:
  // No default constructor: QML must take the container's instance through create().
  explicit Theme(QObject *parent);

  // The instance that the application container holds for `engine`.
  static Theme *create(QQmlEngine *engine, QJSEngine *);

  QString mode() const { return m_mode; }
  // Takes a theme-mode value name; anything else counts as "system".
  void setMode(const QString &mode);

  // The platform's appearance, consulted in system mode.
  void setSystemDark(bool dark);
  bool systemDark() const { return m_systemDark; }

  // Whether the dark theme is (or is becoming) the current one.
  bool isDark() const { return m_dark; }
  // The theme as drawn right now (mid-blend during a switch).
  const SelkoTheme &current() const { return m_current; }
  SelkoColorScheme colors() const { return m_current.colors; }
  SelkoTokens selko() const { return m_current.tokens; }
  SelkoTypography text() const { return m_text; }

  // 0 switches at once (tests, reduced motion).
  void setAnimationDuration(int ms) { m_animation.setDuration(ms); }

  Q_INVOKABLE olvik::AvatarColors avatarFor(const QString &key) const { return m_current.tokens.avatarFor(key); }
  // By the category's wire name; an unknown name gives important's colours.
  Q_INVOKABLE olvik::CategoryColors category(const QString &wireName) const;

Q_SIGNALS:
  void modeChanged();
  void darkChanged();
  void themeChanged();

private:
  void retarget();

  QString m_mode = QStringLiteral("system");
  bool m_systemDark = false;
  bool m_dark = false;
  SelkoTheme m_from;
  SelkoTheme m_target;
  SelkoTheme m_current;
  SelkoTypography m_text;
  QVariantAnimation m_animation;
};

} // namespace olvik
