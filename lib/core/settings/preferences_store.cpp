#include "core/settings/preferences_store.h"

#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

#include <stdexcept>

namespace olvik {

JsonPreferencesStore::JsonPreferencesStore(QString path) : m_path(std::move(path)) {
  QFile file(m_path);
  if (!file.exists()) return;
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("Не удалось открыть файл настроек: " + file.errorString().toStdString());
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject())
    throw std::runtime_error("Файл настроек повреждён: " + m_path.toStdString());
  m_values = doc.object();
}

void JsonPreferencesStore::setValue(const QString &key, const QJsonValue &value) {
  m_values.insert(key, value);
  save();
}

void JsonPreferencesStore::remove(const QString &key) {
  m_values.remove(key);
  save();
}

void JsonPreferencesStore::save() {
  QSaveFile file(m_path);
  if (!file.open(QIODevice::WriteOnly))
    throw std::runtime_error("Не удалось сохранить настройки: " + file.errorString().toStdString());
  file.write(QJsonDocument(m_values).toJson(QJsonDocument::Indented));
  if (!file.commit())
    throw std::runtime_error("Не удалось сохранить настройки: " + file.errorString().toStdString());
}

} // namespace olvik
