/*
 * Builds compose requests from two sources: a link, whose query is cut into decoded parameters
 * before the fields are filled, and an outgoing message, which is carried over whole.
 */
#include "features/compose/domain/compose_request.h"

#include "features/compose/domain/address_list.h"

#include <QHash>

namespace olvik {

namespace {

// Query values as a form decoder reads them: "+" is a blank, then percent escapes.
QString decodeQueryValue(QByteArray value) {
  // The plus signs go first, so an escaped one survives: "a+b%2Bc" becomes "a b+c".
  value.replace('+', ' ');
  return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
}

} // namespace

ComposeRequest ComposeRequest::mailto(const QUrl &uri) {
  QHash<QString, QString> parameters;
  // The query stays encoded until it is split, so "%26" inside a value does not start a new
  // parameter.
  const QByteArray query = uri.query(QUrl::FullyEncoded).toUtf8();
  for (const QByteArray &pair : query.split('&')) {
    if (pair.isEmpty()) continue;
    const qsizetype equals = pair.indexOf('=');
    const QString name = decodeQueryValue(pair.left(equals < 0 ? pair.size() : equals)).toLower();
    // A name without "=" is stored with an empty value, which differs from an absent parameter:
    // "?body" sets an empty body.
    parameters.insert(name, equals < 0 ? QString() : decodeQueryValue(pair.mid(equals + 1)));
  }
  auto parameter = [&](const char *name) -> std::optional<QString> {
    const auto found = parameters.constFind(QString::fromLatin1(name));
    if (found == parameters.cend()) return std::nullopt;
    return *found;
  };

  ComposeRequest request;
  const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(uri.path(QUrl::FullyEncoded).toUtf8()));
  request.to = parseAddressList(path) + parseAddressList(parameter("to"));
  request.cc = parseAddressList(parameter("cc"));
  request.bcc = parseAddressList(parameter("bcc"));
  if (auto subject = parameter("subject")) request.subject = singleLineHeaderText(*subject);
  request.body = parameter("body");
  return request;
}

ComposeRequest ComposeRequest::restore(const OutgoingMessage &message) {
  ComposeRequest request;
  request.mode = message.replyTo ? ComposeMode::reply : ComposeMode::blank;
  request.source = message.replyTo;
  request.restoredMessage = message;
  request.accountId = message.account.id;
  return request;
}

} // namespace olvik
