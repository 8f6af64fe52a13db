#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace olvik {

// One stored preference: the store keeps booleans, integers, texts and lists of
// texts, each with its exact type.
using PreferenceValue = std::variant<bool, qint64, QString, QStringList>;

// The key-value preferences store. Reads answer from memory at once; a change
// is visible to readers as soon as the setter is called, and the returned task
// completes when it is on disk (or fails when it could not be written). A typed
// getter of a key that holds another type throws std::runtime_error. Event-loop
// thread only.
class PreferencesStore {
public:
  virtual ~PreferencesStore() = default;

  virtual QStringList keys() const = 0;
  virtual bool contains(const QString &key) const = 0;
  // The stored value, or none when the key is absent.
  virtual std::optional<PreferenceValue> value(const QString &key) const = 0;
  virtual QCoro::Task<> setValue(QString key, PreferenceValue value) = 0;
  virtual QCoro::Task<> remove(QString key) = 0;

  std::optional<bool> getBool(const QString &key) const;
  std::optional<qint64> getInt(const QString &key) const;
  std::optional<QString> getString(const QString &key) const;
  std::optional<QStringList> getStringList(const QString &key) const;

  QCoro::Task<> setBool(QString key, bool value) { return setValue(std::move(key), value); }
  QCoro::Task<> setInt(QString key, qint64 value) { return setValue(std::move(key), value); }
  QCoro::Task<> setString(QString key, QString value) { return setValue(std::move(key), std::move(value)); }
  QCoro::Task<> setStringList(QString key, QStringList value) { return setValue(std::move(key), std::move(value)); }

private:
  template <typename T>
  std::optional<T> typed(const QString &key, const char *typeName) const;
};

} // namespace olvik
