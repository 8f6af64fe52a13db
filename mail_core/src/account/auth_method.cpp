/*
 * Translates sign-in methods to wire names and back through one table indexed by enum value, so
 * both must keep the same order.
 */
#include "account/auth_method.h"

namespace olvik {

namespace {
constexpr std::array<const char16_t *, 3> kWireNames{u"password", u"oauth_google", u"oauth_relay"};
}

QString AuthMethod::wireName() const { return QString::fromUtf16(kWireNames[m_value]); }

AuthMethod AuthMethod::parse(const QString &text) {
  for (const Value value : values)
    if (text == QStringView(kWireNames[value])) return value;
  return password;
}

} // namespace olvik
