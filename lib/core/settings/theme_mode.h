#pragma once

#include <QString>

namespace olvik {

// How the application picks its colours: follow the system, or always light or dark.
// Stored under "theme_mode" by the value name.
enum class ThemeMode { system, light, dark };

QString themeModeName(ThemeMode mode);
// The mode whose name equals the text exactly; any other text gives system.
ThemeMode parseThemeMode(const QString &name);

} // namespace olvik
