/*
 * Implements the typed getters on top of the virtual value(), sharing one template for the absent,
 * matching and mismatched cases.
 */
#include "core/settings/preferences_store.h"

#include <stdexcept>

namespace olvik {

template <typename T>
std::optional<T> PreferencesStore::typed(const QString &key, const char *typeName) const {
  const std::optional<PreferenceValue> stored = value(key);
  if (!stored) return std::nullopt;
  // get_if matches the exact alternative and converts nothing: a stored integer 1 read through
  // getBool throws instead of giving true.
  if (const T *v = std::get_if<T>(&*stored)) return *v;
  throw std::runtime_error("Настройка «" + key.toStdString() + "» хранит не " + typeName);
}

std::optional<bool> PreferencesStore::getBool(const QString &key) const {
  return typed<bool>(key, "логическое значение");
}

std::optional<qint64> PreferencesStore::getInt(const QString &key) const { return typed<qint64>(key, "целое число"); }

std::optional<QString> PreferencesStore::getString(const QString &key) const { return typed<QString>(key, "текст"); }

std::optional<QStringList> PreferencesStore::getStringList(const QString &key) const {
  return typed<QStringList>(key, "список текстов");
}

} // namespace olvik
