/*
 * Handles a pairing on both sides of its link. link() puts the id and code into an address on the
 * site, and parseLink() takes them out of scanned text again through the query helpers. The status
 * and the pairing record use the relay's JSON names; an unknown status ends as expired, but an
 * unreadable expiry date throws.
 */
#include "relay/relay_pairing.h"

#include "relay/relay_paths.h"
#include "util/iso_date_time.h"

#include <stdexcept>

namespace olvik {

namespace {

// A query value as HTML forms and URL parsers write it: "+" is a blank, then
// percent-decoding as UTF-8.
QString decodeQueryValue(QStringView encoded) {
  QByteArray bytes = encoded.toUtf8();
  // The blank has to be put in before percent-decoding: "a+b%2Bc" gives "a b+c", while the other
  // order would also lose the encoded plus and give "a b c".
  bytes.replace('+', ' ');
  return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

// The first value of a query parameter, or none.
std::optional<QString> queryParameter(QStringView query, QStringView name) {
  // The split works on the still encoded text, so an encoded "&" or "=" inside a value cannot cut
  // it short. Keys are decoded as well: "%69d" matches "id".
  for (const QStringView pair : query.tokenize(u'&')) {
    const qsizetype equals = pair.indexOf(u'=');
    const QStringView key = equals < 0 ? pair : pair.first(equals);
    if (decodeQueryValue(key) != name) continue;
    // Only the first "=" separates, so "c=a=b" gives "a=b". A bare key counts as present with a
    // null text, which parseLink() then rejects as empty.
    return equals < 0 ? QString() : decodeQueryValue(pair.sliced(equals + 1));
  }
  return std::nullopt;
}

} // namespace

QString RelayPairingStatus::wireName() const {
  switch (m_value) {
  case pending: return QStringLiteral("pending");
  case approved: return QStringLiteral("approved");
  case expired: return QStringLiteral("expired");
  }
  Q_UNREACHABLE();
  return {};
}

RelayPairingStatus RelayPairingStatus::parse(const QString &text) {
  for (const Value value : values)
    if (RelayPairingStatus(value).wireName() == text) return value;
  return expired;
}

json::Json RelayPairing::toJson() const {
  json::Json out = json::Json::object();
  out["id"] = json::utf8(id);
  out["code"] = json::utf8(code);
  out["expiresAt"] = json::utf8(toIsoDateTimeUtc(expiresAt));
  return out;
}

RelayPairing RelayPairing::fromJson(const json::Json &json) {
  json::requireObject(json, "сопряжение");
  RelayPairing pairing;
  pairing.id = json::requiredString(json, "id");
  pairing.code = json::requiredString(json, "code");
  const std::optional<QDateTime> expiresAt = parseIsoDateTime(json::requiredString(json, "expiresAt"));
  if (!expiresAt) throw std::runtime_error("Неверные данные JSON: поле «expiresAt» — не дата ISO-8601");
  pairing.expiresAt = *expiresAt;
  return pairing;
}

QUrl RelayPairing::link(const QUrl &site) const {
  QUrl url = site;
  url.setPath(QStringLiteral("/pair"));
  // Encoded like a URI component, so "&", "=", "+" and "#" inside the id or
  // code survive the trip through the other device's parser.
  url.setQuery(QStringLiteral("id=") + encodeUriComponent(id) + QStringLiteral("&c=") + encodeUriComponent(code),
               QUrl::StrictMode);
  // setPath() and setQuery() leave a fragment of the site address in place, so it is cleared here.
  url.setFragment(QString());
  return url;
}

std::optional<RelayPairingLink> RelayPairing::parseLink(QStringView scanned, const QUrl &site) {
  const QUrl url(scanned.trimmed().toString(), QUrl::StrictMode);
  // The test for an empty host keeps a relative text such as "/pair?id=1&c=2" from matching a site
  // address that has no host either.
  if (!url.isValid() || url.host().isEmpty() || url.host() != site.host()) return std::nullopt;
  if (url.path(QUrl::FullyEncoded) != u"/pair") return std::nullopt;
  // Taken encoded because queryParameter() decodes each part itself after splitting.
  const QString query = url.query(QUrl::FullyEncoded);
  std::optional<QString> id = queryParameter(query, u"id");
  std::optional<QString> code = queryParameter(query, u"c");
  if (!id || id->isEmpty() || !code || code->isEmpty()) return std::nullopt;
  return RelayPairingLink{std::move(*id), std::move(*code)};
}

} // namespace olvik
