#pragma once

#include <QJsonObject>
#include <QString>

namespace olvik {

// The key-value preferences store: a JSON object in one file, written whole and
// atomically, so a crash leaves the old or the new file. UI thread only.
class JsonPreferencesStore {
public:
  // Opens the file (a missing file is an empty store); throws std::runtime_error
  // with a Russian message when the file exists but cannot be read or parsed.
  explicit JsonPreferencesStore(QString path);

  const QString &path() const { return m_path; }
  QJsonValue value(const QString &key) const { return m_values.value(key); }
  bool contains(const QString &key) const { return m_values.contains(key); }
  void setValue(const QString &key, const QJsonValue &value);
  void remove(const QString &key);

private:
  void save();

  QString m_path;
  QJsonObject m_values;
};

} // namespace olvik
