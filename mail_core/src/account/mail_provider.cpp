/*
 * Answers questions about a mail service from one constant table with a row for each MailProvider
 * value. The getters find their row by the enum value; parse and forEmail go the other way,
 * walking the rows in the order of MailProvider::values until one matches and ending at custom if
 * none does. The names of RelayOAuthProvider stand outside the table, in its wireName, which its
 * parse uses for comparison.
 */
#include "account/mail_provider.h"

namespace olvik {

namespace {

// One row of the table. Rows are filled by position, so a new field needs its value at the same
// place in each row, and two neighbouring bools can be swapped without a compiler error. An empty
// optional means there is no preset for that field.
struct Preset {
  const char16_t *id;
  const char16_t *displayName;
  // Must be lower case, because forEmail lowers the address's domain before looking it up here.
  QSet<QString> domains;
  std::optional<ServerEndpoint> imap;
  std::optional<ServerEndpoint> smtp;
  AuthMethod authMethod;
  std::optional<QString> appPasswordUrl;
  std::optional<QString> mailSettingsUrl;
  bool storesSentMail;
  bool gmailExtensions;
  bool usernameIsLocalPart;
  std::optional<RelayOAuthProvider> relayOAuth;
};

ServerEndpoint endpoint(const char *host, int port, ConnectionSecurity security) {
  return ServerEndpoint{QString::fromLatin1(host), port, security};
}

// Built once on first use, which C++ guards against concurrent callers, and constant afterwards,
// so domains() can return a reference into it. The rows must follow the enum order, since preset()
// indexes by value: yandex is 2 and reads the third row. A row left out would still compile and
// leave an empty one at the end.
const std::array<Preset, MailProvider::values.size()> &presets() {
  static const std::array<Preset, MailProvider::values.size()> table{{
      {u"gmail",
       u"Gmail",
       {QStringLiteral("gmail.com"), QStringLiteral("googlemail.com")},
       endpoint("imap.gmail.com", 993, ConnectionSecurity::tls),
       endpoint("smtp.gmail.com", 465, ConnectionSecurity::tls),
       AuthMethod::oauthGoogle,
       QStringLiteral("https://myaccount.google.com/apppasswords"),
       std::nullopt,
       /*storesSentMail*/ true,
       /*gmailExtensions*/ true,
       /*usernameIsLocalPart*/ false,
       std::nullopt},
      {u"mailru",
       u"Mail.ru",
       {QStringLiteral("mail.ru"), QStringLiteral("inbox.ru"), QStringLiteral("list.ru"), QStringLiteral("bk.ru"),
        QStringLiteral("internet.ru"), QStringLiteral("my.com"), QStringLiteral("vk.com")},
       endpoint("imap.mail.ru", 993, ConnectionSecurity::tls),
       endpoint("smtp.mail.ru", 465, ConnectionSecurity::tls),
       AuthMethod::password,
       QStringLiteral("https://account.mail.ru/user/2-step-auth/passwords/"),
       std::nullopt,
       false,
       false,
       false,
       RelayOAuthProvider::mailru},
      {u"yandex",
       u"Яндекс Почта",
       {QStringLiteral("yandex.ru"), QStringLiteral("yandex.com"), QStringLiteral("yandex.by"),
        QStringLiteral("yandex.kz"), QStringLiteral("yandex.ua"), QStringLiteral("ya.ru"), QStringLiteral("narod.ru")},
       endpoint("imap.yandex.ru", 993, ConnectionSecurity::tls),
       endpoint("smtp.yandex.ru", 465, ConnectionSecurity::tls),
       AuthMethod::password,
       QStringLiteral("https://id.yandex.ru/security/app-passwords"),
       QStringLiteral("https://mail.yandex.ru/#setup/client"),
       false,
       false,
       false,
       RelayOAuthProvider::yandex},
      {u"icloud",
       u"iCloud",
       {QStringLiteral("icloud.com"), QStringLiteral("me.com"), QStringLiteral("mac.com")},
       endpoint("imap.mail.me.com", 993, ConnectionSecurity::tls),
       endpoint("smtp.mail.me.com", 587, ConnectionSecurity::starttls),
       AuthMethod::password,
       QStringLiteral("https://account.apple.com/account/manage"),
       std::nullopt,
       false,
       false,
       /*usernameIsLocalPart*/ true,
       std::nullopt},
      {u"rambler",
       u"Рамблер",
       {QStringLiteral("rambler.ru"), QStringLiteral("lenta.ru"), QStringLiteral("autorambler.ru"),
        QStringLiteral("myrambler.ru"), QStringLiteral("ro.ru"), QStringLiteral("rambler.ua")},
       endpoint("imap.rambler.ru", 993, ConnectionSecurity::tls),
       endpoint("smtp.rambler.ru", 465, ConnectionSecurity::tls),
       AuthMethod::password,
       std::nullopt,
       QStringLiteral("https://mail.rambler.ru/settings/mailapps"),
       false,
       false,
       false,
       std::nullopt},
      {u"custom",
       u"Другая почта",
       {},
       std::nullopt,
       std::nullopt,
       AuthMethod::password,
       std::nullopt,
       std::nullopt,
       false,
       false,
       false,
       std::nullopt},
  }};
  return table;
}

const Preset &preset(MailProvider provider) { return presets()[MailProvider::Value(provider)]; }

} // namespace

// Any value but yandex yields "mailru", so a further provider needs its own branch here before
// parse can find it.
QString RelayOAuthProvider::wireName() const {
  return m_value == yandex ? QStringLiteral("yandex") : QStringLiteral("mailru");
}

// The comparison is exact: "yandex" is found, "Yandex" gives none.
std::optional<RelayOAuthProvider> RelayOAuthProvider::parse(const QString &text) {
  for (const Value value : values)
    if (RelayOAuthProvider(value).wireName() == text) return RelayOAuthProvider(value);
  return std::nullopt;
}

QString MailProvider::id() const { return QString::fromUtf16(preset(*this).id); }
QString MailProvider::displayName() const { return QString::fromUtf16(preset(*this).displayName); }
const QSet<QString> &MailProvider::domains() const { return preset(*this).domains; }
std::optional<ServerEndpoint> MailProvider::imap() const { return preset(*this).imap; }
std::optional<ServerEndpoint> MailProvider::smtp() const { return preset(*this).smtp; }
AuthMethod MailProvider::authMethod() const { return preset(*this).authMethod; }
std::optional<QString> MailProvider::appPasswordUrl() const { return preset(*this).appPasswordUrl; }
std::optional<QString> MailProvider::mailSettingsUrl() const { return preset(*this).mailSettingsUrl; }
bool MailProvider::storesSentMail() const { return preset(*this).storesSentMail; }
bool MailProvider::gmailExtensions() const { return preset(*this).gmailExtensions; }
bool MailProvider::usernameIsLocalPart() const { return preset(*this).usernameIsLocalPart; }
std::optional<RelayOAuthProvider> MailProvider::relayOAuth() const { return preset(*this).relayOAuth; }

QString MailProvider::usernameFor(const QString &address) const {
  const qsizetype at = address.indexOf(u'@');
  if (usernameIsLocalPart() && at >= 0) return address.left(at);
  return address;
}

// Ids are compared exactly, so "Gmail" ends as custom. The text "custom" matches its own row.
MailProvider MailProvider::parse(const QString &text) {
  for (const Value value : values)
    if (text == QStringView(presets()[value].id)) return value;
  return custom;
}

MailProvider MailProvider::forEmail(const QString &address) {
  const qsizetype at = address.lastIndexOf(u'@');
  if (at < 0) return custom;
  const QString domain = address.mid(at + 1).trimmed().toLower();
  for (const Value value : values)
    if (presets()[value].domains.contains(domain)) return value;
  return custom;
}

} // namespace olvik
