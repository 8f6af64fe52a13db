#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace olvik::json {

// The JSON type of every wire and stored format: keeps the key order we write.
using Json = nlohmann::ordered_json;

// Strict readers for the value types' fromJson: a missing required key or a
// value of the wrong type raises std::runtime_error naming the key, so a bad
// record never turns into a half-filled value.

std::string utf8(const QString &text);
QString toQString(const Json &value, const char *key);

// The object itself must be a JSON object.
void requireObject(const Json &value, const char *what);
const Json &requiredField(const Json &object, const char *key);

QString requiredString(const Json &object, const char *key);
// Missing or null gives none; any other non-text value is an error.
std::optional<QString> optionalString(const Json &object, const char *key);
// Missing or null gives the empty text.
QString stringOrEmpty(const Json &object, const char *key);

// Any JSON number, truncated to an integer (993.0 reads as 993).
qint64 requiredInteger(const Json &object, const char *key);
std::optional<qint64> optionalInteger(const Json &object, const char *key);
qint64 integerOr(const Json &object, const char *key, qint64 fallback);

// True only when the value is exactly the JSON literal true.
bool isTrue(const Json &object, const char *key);

// An array of texts; missing or null gives the empty list.
QStringList stringList(const Json &object, const char *key);
// An array field; missing or null gives nullptr, a non-array is an error.
const Json *optionalArray(const Json &object, const char *key);

Json stringListToJson(const QStringList &list);

} // namespace olvik::json
