/*
 * Converts theme modes to their stored names and back.
 */
#include "core/settings/theme_mode.h"

namespace olvik {

QString themeModeName(ThemeMode mode) {
  switch (mode) {
  case ThemeMode::light: return QStringLiteral("light");
  case ThemeMode::dark: return QStringLiteral("dark");
  case ThemeMode::system: break;
  }
  // Placed after the switch so that a value outside the enumerators also gets a name.
  return QStringLiteral("system");
}

ThemeMode parseThemeMode(const QString &name) {
  if (name == QLatin1String("light")) return ThemeMode::light;
  if (name == QLatin1String("dark")) return ThemeMode::dark;
  return ThemeMode::system;
}

} // namespace olvik
