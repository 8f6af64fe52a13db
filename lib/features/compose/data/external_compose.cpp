/*
 * Turns the loosely typed values of the host's compose calls into ComposeRequest objects. Both
 * ways in, the "compose" calls that arrive later and the answer to "initial", go through parse, so
 * they follow the same rules. Values are checked by their exact variant type and not converted:
 * what does not fit is left out while the rest of the request is kept.
 */
#include "features/compose/data/external_compose.h"

#include "features/compose/domain/address_list.h"

#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

namespace olvik::ExternalCompose {

namespace {

bool isText(const QVariant &value) { return value.metaType() == QMetaType::fromType<QString>(); }

// Any of these integer widths will do; a floating-point number or a number written as text does
// not count.
bool isInteger(const QVariant &value) {
  switch (value.metaType().id()) {
  case QMetaType::Int:
  case QMetaType::UInt:
  case QMetaType::LongLong:
  case QMetaType::ULongLong:
  case QMetaType::Long:
  case QMetaType::ULong:
  case QMetaType::Short:
  case QMetaType::UShort: return true;
  default: return false;
  }
}

// The addresses of every text in a list; anything else in it adds none.
QList<MailContact> addressesIn(const QVariant &value) {
  QList<MailContact> contacts;
  // The type must match exactly: a QStringList is no QVariantList and gives no addresses.
  if (value.metaType() != QMetaType::fromType<QVariantList>()) return contacts;
  for (const QVariant &element : value.toList())
    if (isText(element)) contacts += parseAddressList(element.toString());
  return contacts;
}

// A missing key gives an invalid variant, which is no text, so absent, wrongly typed and empty
// values all end as none and leave the link's value in place.
std::optional<QString> nonEmptyText(const QVariantMap &map, const char *key) {
  const QVariant value = map.value(QString::fromLatin1(key));
  if (!isText(value) || value.toString().isEmpty()) return std::nullopt;
  return value.toString();
}

} // namespace

std::optional<ComposeRequest> parse(const QVariant &arguments) {
  if (arguments.metaType() != QMetaType::fromType<QVariantMap>()) return std::nullopt;
  const QVariantMap map = arguments.toMap();

  ComposeRequest request;
  const QVariant mailto = map.value(QStringLiteral("mailto"));
  if (isText(mailto)) {
    // Strict parsing makes a malformed link invalid, where the default mode would try to repair
    // it.
    const QUrl uri(mailto.toString(), QUrl::StrictMode);
    // Only a mailto link describes mail; any other text counts as absent.
    if (uri.isValid() && uri.scheme().compare(u"mailto", Qt::CaseInsensitive) == 0)
      request = ComposeRequest::mailto(uri);
  }
  // Appended without comparing: an address both in the link and in the list comes twice.
  request.to += addressesIn(map.value(QStringLiteral("to")));
  request.cc += addressesIn(map.value(QStringLiteral("cc")));
  request.bcc += addressesIn(map.value(QStringLiteral("bcc")));
  if (auto subject = nonEmptyText(map, "subject")) request.subject = singleLineHeaderText(*subject);
  if (auto body = nonEmptyText(map, "body")) request.body = body;

  const QVariant attachments = map.value(QStringLiteral("attachments"));
  if (attachments.metaType() == QMetaType::fromType<QVariantList>()) {
    for (const QVariant &element : attachments.toList()) {
      if (element.metaType() != QMetaType::fromType<QVariantMap>()) continue;
      const QVariantMap attachment = element.toMap();
      const QVariant path = attachment.value(QStringLiteral("path"));
      const QVariant name = attachment.value(QStringLiteral("name"));
      const QVariant mimeType = attachment.value(QStringLiteral("mimeType"));
      const QVariant size = attachment.value(QStringLiteral("size"));
      // One missing or wrongly typed field drops this attachment alone; the loop goes on with the
      // next.
      if (!isText(path) || !isText(name) || !isText(mimeType) || !isInteger(size)) continue;
      request.attachments.append(
          OutgoingAttachment{path.toString(), name.toString(), mimeType.toString(), size.toLongLong()});
    }
  }
  return request;
}

QCoro::Task<std::optional<ComposeRequest>> listen(MethodMessenger::Endpoint &application,
                                                  std::function<void(ComposeRequest)> onRequest) {
  MethodChannel channel(application, QString::fromLatin1(kChannel));
  // The handler owns the callback, since it is called after this coroutine has ended.
  channel.setMethodCallHandler([onRequest = std::move(onRequest)](const MethodCall &call) {
    if (call.method == u"compose")
      if (std::optional<ComposeRequest> request = parse(call.arguments); request && onRequest) onRequest(*request);
    // Also the answer to other methods and to arguments that parse rejects, so the host sees no
    // error for them.
    return MethodResult::success();
  });
  try {
    const QVariant initial = co_await channel.invoke(QStringLiteral("initial"));
    // An empty answer is no map, so parse gives none for it.
    co_return parse(initial);
  } catch (const ChannelNotImplemented &) {
    co_return std::nullopt;
  }
}

} // namespace olvik::ExternalCompose
