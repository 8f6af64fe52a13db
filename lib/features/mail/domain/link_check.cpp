/*
 * Extracts an address from a link and from the text shown for it, then compares the two. Both
 * addressOf overloads reduce their input to an Address, a kind plus a lower-case value, so
 * checkLink can compare them directly. addressShownBy and addressOfLink expose the same reduction
 * to callers. Nothing is shared between calls except two constant patterns, and input that yields
 * no address gives an empty optional instead of an error.
 */
#include "features/mail/domain/link_check.h"

#include "util/ecma_regex.h"

namespace olvik {

namespace {

QString withoutWww(const QString &host) { return host.startsWith(u"www.") ? host.mid(4) : host; }

// The host as the browser will resolve it (punycode for IDN), lower case.
QString normalHost(const QString &host) {
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setHost(host);
  return url.isValid() ? url.host(QUrl::EncodeUnicode).toLower() : QString();
}

struct Address {
  enum Kind { web, mail } kind;
  QString value;
};

std::optional<Address> addressOf(const QString &text) {
  static const QRegularExpression mailPattern =
      ecmaRegex(u"^(?:mailto:)?([^\\s@<>()\"]+@[^\\s@<>()\"/]+\\.[^\\s@<>()\"/]+)$", {.ignoreCase = true});
  // A web address with or without its scheme, or a bare host name whose last
  // label is made of letters: "https://bank.example.com/login", "www.shop.ru".
  static const QRegularExpression webPattern = ecmaRegex(
      u"^(?:[a-z][a-z0-9+.-]*://)?(?:[^\\s/@]*@)?((?:[\\p{L}\\p{N}_-]+\\.)+[\\p{L}]{2,}|(?:[\\p{L}\\p{N}_-]+\\.)*"
      u"xn--[a-z0-9-]+)\\.?(?::\\d+)?(?:[/?#]\\S*)?$",
      {.ignoreCase = true});
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty() || trimmed.size() > 2048) return std::nullopt;
  if (const QRegularExpressionMatch found = mailPattern.match(trimmed); found.hasMatch())
    return Address{Address::mail, found.captured(1).toLower()};
  if (const QRegularExpressionMatch found = webPattern.match(trimmed); found.hasMatch()) {
    const QString host = normalHost(found.captured(1));
    if (!host.isEmpty()) return Address{Address::web, host};
  }
  return std::nullopt;
}

std::optional<Address> addressOf(const QUrl &uri) {
  const QString scheme = uri.scheme().toLower();
  if (scheme == u"mailto") return Address{Address::mail, uri.path().toLower()};
  if (scheme == u"http" || scheme == u"https") return Address{Address::web, uri.host(QUrl::EncodeUnicode).toLower()};
  return std::nullopt;
}

} // namespace

std::optional<QString> addressShownBy(const QString &text) {
  const std::optional<Address> address = addressOf(text);
  if (!address) return std::nullopt;
  return address->value;
}

std::optional<QString> addressOfLink(const QUrl &uri) {
  const std::optional<Address> address = addressOf(uri);
  // A bare "mailto:" has a kind but an empty value, which counts as no address here.
  if (!address || address->value.isEmpty()) return std::nullopt;
  return address->value;
}

LinkCheck checkLink(const QUrl &uri, const QString &shownText) {
  LinkCheck check;
  check.target = uri;
  if (!uri.userInfo().isEmpty()) {
    check.hadCredentials = true;
    check.target.setUserInfo(QString());
  }
  const std::optional<Address> shown = addressOf(shownText);
  if (!shown) return check;
  const std::optional<Address> target = addressOf(uri);
  const bool same = target && target->kind == shown->kind &&
                    (shown->kind == Address::web ? withoutWww(target->value) == withoutWww(shown->value)
                                                 : target->value == shown->value);
  if (!same) check.claimed = shownText.trimmed();
  return check;
}

QString linkForDisplay(const QUrl &uri) {
  QUrl shown = uri;
  // The host in the form that is resolved, so a look-alike name cannot pass for another.
  if (!shown.host().isEmpty()) shown.setHost(shown.host(QUrl::EncodeUnicode));
  // RemovePassword leaves out only the password; a user name stays in the text.
  return shown.toString(QUrl::RemovePassword);
}

} // namespace olvik
