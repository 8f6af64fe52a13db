/*
 * Builds the Google client configuration from compile-time macros and derives the redirect scheme
 * from its client id.
 */
#include "features/accounts/data/google_auth.h"

#ifndef OLVIK_GOOGLE_CLIENT_ID
#define OLVIK_GOOGLE_CLIENT_ID ""
#endif
#ifndef OLVIK_GOOGLE_CLIENT_SECRET
#define OLVIK_GOOGLE_CLIENT_SECRET ""
#endif

namespace olvik {

GoogleOAuthConfig GoogleOAuthConfig::fromBuild() {
  // Initialised by position in the struct's field order.
  return GoogleOAuthConfig{
      QStringLiteral(OLVIK_GOOGLE_CLIENT_ID),
      QStringLiteral(OLVIK_GOOGLE_CLIENT_SECRET),
      QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")),
      QUrl(QStringLiteral("https://oauth2.googleapis.com/token")),
      {QStringLiteral("openid"), QStringLiteral("email"), QStringLiteral("profile"),
       QStringLiteral("https://mail.google.com/")},
  };
}

QString GoogleOAuthConfig::redirectScheme() const {
  // Whole dot-separated parts change places: "12.apps.example" becomes "example.apps.12", and an
  // id without dots stays as it is.
  QStringList parts = clientId.split(u'.');
  std::reverse(parts.begin(), parts.end());
  return parts.join(u'.');
}

} // namespace olvik
