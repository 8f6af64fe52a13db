/*
 * Keeps the theme mode in memory, converting it to and from its stored name; an absent preference
 * starts as system.
 */
#include "core/settings/theme_mode_controller.h"

#include "core/settings/preference_keys.h"
#include "core/settings/preferences_store.h"

namespace olvik {

ThemeModeController::ThemeModeController(PreferencesStore &store, QObject *parent)
    : QObject(parent), m_store(store),
      m_mode(parseThemeMode(store.getString(PreferenceKeys::themeMode).value_or(QString()))) {}

QCoro::Task<> ThemeModeController::set(ThemeMode mode) {
  if (mode != m_mode) {
    // Assigned before the signal so listeners calling mode() see the new value.
    m_mode = mode;
    Q_EMIT changed(mode);
  }
  return m_store.setString(PreferenceKeys::themeMode, themeModeName(mode));
}

} // namespace olvik
