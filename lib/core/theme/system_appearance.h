#pragma once

namespace olvik {

class Theme;

// Keeps the theme's idea of the platform appearance (light or dark) current.
// Qt 6.4 reports no colour scheme, so the platform palette decides: a dark
// window background means a dark desktop. Follows palette changes for the
// program's life. UI thread.
void followSystemAppearance(Theme &theme);

} // namespace olvik
