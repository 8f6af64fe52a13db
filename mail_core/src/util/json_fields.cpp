/*
 * Reads typed fields out of JSON objects and turns a bad shape into an exception with a Russian
 * message. Required readers go through requiredField(), optional ones treat a missing key and null
 * alike through absent(), and both then share the same type conversions. Among the readers,
 * isTrue() alone takes a wrong type without throwing.
 */
#include "util/json_fields.h"

#include <cmath>
#include <stdexcept>

namespace olvik::json {

namespace {

[[noreturn]] void fail(const char *key, const char *problem) {
  throw std::runtime_error(QStringLiteral("Неверные данные JSON: поле «%1» %2")
                               .arg(QString::fromUtf8(key), QString::fromUtf8(problem))
                               .toStdString());
}

bool absent(const Json &object, const char *key) {
  const auto it = object.find(key);
  return it == object.end() || it->is_null();
}

} // namespace

std::string utf8(const QString &text) { return text.toStdString(); }

QString toQString(const Json &value, const char *key) {
  if (!value.is_string()) fail(key, "должно быть текстом");
  const auto &text = value.get_ref<const std::string &>();
  // The length is passed along, so a NUL inside the text does not cut it short.
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Call this before the optional readers: find() on a non-object reports the key as missing, so
// they would quietly return their defaults.
void requireObject(const Json &value, const char *what) {
  if (!value.is_object())
    throw std::runtime_error(
        QStringLiteral("Неверные данные JSON: %1 должно быть объектом").arg(QString::fromUtf8(what)).toStdString());
}

const Json &requiredField(const Json &object, const char *key) {
  const auto it = object.find(key);
  if (it == object.end()) fail(key, "отсутствует");
  // A null value passes here and is refused later by toQString() or toInteger(). The reference
  // points into the object and must not outlive it.
  return *it;
}

QString requiredString(const Json &object, const char *key) { return toQString(requiredField(object, key), key); }

std::optional<QString> optionalString(const Json &object, const char *key) {
  if (absent(object, key)) return std::nullopt;
  return toQString(object.at(key), key);
}

QString stringOrEmpty(const Json &object, const char *key) { return optionalString(object, key).value_or(QString()); }

namespace {

qint64 toInteger(const Json &value, const char *key) {
  if (value.is_number_integer()) return value.get<qint64>();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // The limit lies below 2^53, where doubles still hold whole numbers exactly, and it keeps the
    // cast within range. Truncation goes toward zero: -2.7 gives -2.
    if (!std::isfinite(d) || std::fabs(d) > 9.0e15) fail(key, "вне допустимого диапазона");
    return qint64(std::trunc(d));
  }
  fail(key, "должно быть числом");
}

} // namespace

qint64 requiredInteger(const Json &object, const char *key) { return toInteger(requiredField(object, key), key); }

std::optional<qint64> optionalInteger(const Json &object, const char *key) {
  if (absent(object, key)) return std::nullopt;
  return toInteger(object.at(key), key);
}

qint64 integerOr(const Json &object, const char *key, qint64 fallback) {
  return optionalInteger(object, key).value_or(fallback);
}

bool isTrue(const Json &object, const char *key) {
  const auto it = object.find(key);
  // The text "true" and the number 1 both count as false here.
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

const Json *optionalArray(const Json &object, const char *key) {
  if (absent(object, key)) return nullptr;
  const Json &value = object.at(key);
  if (!value.is_array()) fail(key, "должно быть массивом");
  return &value;
}

QStringList stringList(const Json &object, const char *key) {
  QStringList list;
  if (const Json *array = optionalArray(object, key)) {
    list.reserve(qsizetype(array->size()));
    // A null inside the array is an error, unlike a null in place of the array.
    for (const Json &item : *array) list.append(toQString(item, key));
  }
  return list;
}

Json stringListToJson(const QStringList &list) {
  // Made as an array first, so an empty list is written as [] and not as null.
  Json array = Json::array();
  for (const QString &item : list) array.push_back(utf8(item));
  return array;
}

} // namespace olvik::json
