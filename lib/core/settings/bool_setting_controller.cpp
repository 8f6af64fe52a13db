/*
 * Reads one boolean preference at construction, then answers from memory and passes each set on to
 * the store. The subclasses only choose the key and its default.
 */
#include "core/settings/bool_setting_controller.h"

#include "core/settings/preference_keys.h"
#include "core/settings/preferences_store.h"

namespace olvik {

// The store is read through m_key, not key, which has been moved from by then; m_key must stay
// declared before m_value.
BoolSettingController::BoolSettingController(PreferencesStore &store, QString key, bool fallback, QObject *parent)
    : QObject(parent), m_store(store), m_key(std::move(key)), m_value(store.getBool(m_key).value_or(fallback)) {}

QCoro::Task<> BoolSettingController::set(bool value) {
  if (value != m_value) {
    m_value = value;
    Q_EMIT changed(value);
  }
  // Runs even for an unchanged value, so choosing the default explicitly still stores it.
  return m_store.setBool(m_key, value);
}

RemoteImagesController::RemoteImagesController(PreferencesStore &store, QObject *parent)
    : BoolSettingController(store, PreferenceKeys::loadRemoteImages, PreferenceDefaults::loadRemoteImages, parent) {}

OfflineStorageEnabledController::OfflineStorageEnabledController(PreferencesStore &store, QObject *parent)
    : BoolSettingController(store, PreferenceKeys::offlineStorageEnabled, PreferenceDefaults::offlineStorageEnabled,
                            parent) {}

} // namespace olvik
