#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace olvik {

// What opening a link of a mail takes: the address that opens, and whether
// the user is asked first because the link is not what it looks like.
struct LinkCheck {
  // The link without any user name or password: those are never handed on.
  QUrl target;
  // The address the link's text shows when it is not where the link leads;
  // "" when the text shows no address or the same one.
  QString claimed;
  bool hadCredentials = false;

  bool ask() const { return !claimed.isEmpty() || hadCredentials; }
};

// The web host ("bank.example.com") or e-mail address a link's visible text
// shows, in lower case, when the whole text is one; none for other text
// ("Войти", "1.5"). Pure.
std::optional<QString> addressShownBy(const QString &text);

// The address a link leads to as checkLink compares it: the host of a web
// link (punycode, lower case), the address of a mailto link; none otherwise.
std::optional<QString> addressOfLink(const QUrl &uri);

// Checks a link the user followed against the text it was shown with ("" when
// that is not known). The text claims another address when it shows a host
// other than the web link's (a leading "www." aside) or an e-mail address
// other than the mailto link's, or one kind of address for the other. Pure.
LinkCheck checkLink(const QUrl &uri, const QString &shownText);

// How a link's target is written for the user to judge it: the whole address,
// its host in the form the browser will use, nothing hidden. Pure.
QString linkForDisplay(const QUrl &uri);

} // namespace olvik
