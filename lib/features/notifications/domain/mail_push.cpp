/*
 * Turns a received push into a MailPush, and a MailPush back into the flat map that local
 * notifications carry as payload. Decoding first settles which map and texts count: the clear
 * ones, the opened sealed ones, or the clear map with fixed texts. Each of those paths ends in the
 * JSON form of fromData, where the fields are checked and converted. Unusable optional fields
 * become absent there instead of failing the push.
 */
#include "features/notifications/domain/mail_push.h"

#include <stdexcept>

namespace olvik {

namespace {

struct FallbackTexts {
  QString title;
  QString body;
};

// What a push shows when its sealed texts cannot be read.
FallbackTexts fallbackTexts(const std::optional<QString> &type) {
  if (type == u"reauth") return {QStringLiteral("Войдите в ящик снова"), QStringLiteral("Откройте Olvik")};
  if (type == u"browser") return {QStringLiteral("Почта открыта в браузере"), QStringLiteral("Откройте Olvik")};
  return {QStringLiteral("Olvik"), QStringLiteral("Новое письмо")};
}

// Missing and null both count as absent. Other non-text values go through their JSON form, so a
// numeric uid 42 becomes "42" and passes decimalUid, while 42.0 becomes "42.0" and is dropped.
std::optional<QString> textOf(const json::Json &data, const char *key) {
  const auto it = data.find(key);
  if (it == data.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  return QString::fromStdString(it->dump());
}

// UIDs are unsigned: only ASCII digits, within range.
std::optional<qint64> decimalUid(const std::optional<QString> &text) {
  // Eighteen digits always fit in a qint64, whose maximum has nineteen, so the conversion below
  // cannot overflow.
  if (!text || text->isEmpty() || text->size() > 18) return std::nullopt;
  for (QChar c : *text)
    if (c < u'0' || c > u'9') return std::nullopt;
  return text->toLongLong();
}

// The first entry of that name wins; an empty value still counts as present.
std::optional<QString> textOf(const PushFields &data, QStringView key) {
  for (const auto &[name, value] : data)
    if (name == key) return value;
  return std::nullopt;
}

// Sealed values win over clear ones. Every clear entry of the same name is rewritten, so no stale
// duplicate survives, and names that only the sealed part has are appended.
void overlay(PushFields &data, const PushFields &opened) {
  for (const auto &[name, value] : opened) {
    bool replaced = false;
    for (auto &entry : data) {
      if (entry.first != name) continue;
      entry.second = value;
      replaced = true;
    }
    if (!replaced) data.emplace_back(name, value);
  }
}

} // namespace

QCoro::Task<MailPush> MailPush::decode(PushFields data, std::optional<QString> body, std::optional<QString> title,
                                       ContentKey contentKey) {
  const std::optional<QString> sealed = textOf(data, u"enc");
  if (!sealed) co_return fromData(data, std::move(title), std::move(body));

  std::optional<PushFields> opened;
  std::optional<QByteArray> key;
  if (contentKey) key = co_await contentKey();
  // A key of the wrong length is treated like no key, so the cipher is built only from one of the
  // expected size.
  if (key && key->size() == PushCipher::keyLength) {
    try {
      const PushCipher cipher(*key);
      QCoro::Task<PushFields> opening = cipher.open(*sealed);
      opened.emplace(co_await opening);
    } catch (const PushCipherException &) {
      // Unreadable: shown with the fixed texts below.
    }
  }
  if (!opened) {
    // The type comes from the clear map, the only one readable here; without a known type the
    // general new-mail texts are used.
    const FallbackTexts texts = fallbackTexts(textOf(data, u"type"));
    co_return fromData(data, texts.title, texts.body);
  }
  // Overlaying comes before the fields are read, so a sealed accountId or uid is the one that ends
  // up in the result.
  overlay(data, *opened);
  // The sealed texts replace the visible ones; absent there means absent.
  co_return fromData(data, textOf(*opened, u"title"), textOf(*opened, u"body"));
}

MailPush MailPush::fromData(const json::Json &data, std::optional<QString> title, std::optional<QString> body) {
  if (!data.is_object()) throw std::invalid_argument("push data is not an object");
  MailPush push;
  push.type = textOf(data, "type");
  push.accountId = textOf(data, "accountId");
  push.mailbox = textOf(data, "mailbox");
  push.uid = decimalUid(textOf(data, "uid"));
  if (const std::optional<QString> category = textOf(data, "category")) push.category = tryParseMailCategory(*category);
  push.code = textOf(data, "code");
  push.title = std::move(title);
  push.body = std::move(body);
  return push;
}

MailPush MailPush::fromData(const PushFields &data, std::optional<QString> title, std::optional<QString> body) {
  return fromData(pushDataToJson(data), std::move(title), std::move(body));
}

PushFields MailPush::toData() const {
  PushFields data;
  if (type) data.emplace_back(QStringLiteral("type"), *type);
  if (accountId) data.emplace_back(QStringLiteral("accountId"), *accountId);
  if (mailbox) data.emplace_back(QStringLiteral("mailbox"), *mailbox);
  if (uid) data.emplace_back(QStringLiteral("uid"), QString::number(*uid));
  if (category) data.emplace_back(QStringLiteral("category"), wireName(*category));
  if (code) data.emplace_back(QStringLiteral("code"), *code);
  return data;
}

json::Json pushDataToJson(const PushFields &data) {
  json::Json object = json::Json::object();
  // Assigning by key means a name given twice keeps its last value.
  for (const auto &[name, value] : data) object[json::utf8(name)] = json::utf8(value);
  return object;
}

} // namespace olvik
