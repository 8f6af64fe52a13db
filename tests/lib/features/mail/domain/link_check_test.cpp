#include "features/mail/domain/link_check.h"

#include <gtest/gtest.h>

namespace olvik {
namespace {

struct LinkCase {
  const char *name;
  const char *uri;
  const char *shownText;
  const char *target;  // what opens
  const char *claimed; // "" when nothing is asked for the text
  bool credentials;
};

class CheckLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(CheckLink, asksWhenTheTextShowsAnotherAddressOrTheLinkCarriesCredentials) {
  const LinkCase &c = GetParam();
  const LinkCheck check = checkLink(QUrl(QString::fromUtf8(c.uri)), QString::fromUtf8(c.shownText));
  EXPECT_EQ(check.target, QUrl(QString::fromUtf8(c.target)));
  EXPECT_EQ(check.claimed.toStdString(), c.claimed);
  EXPECT_EQ(check.hadCredentials, c.credentials);
  EXPECT_EQ(check.ask(), *c.claimed != '\0' || c.credentials);
}

const LinkCase kLinkCases[] = {
    {"plainWords", "https://t.example/x", "Войти в банк", "https://t.example/x", "", false},
    {"sameHost", "https://bank.example.com/login?a=1", "https://bank.example.com/login",
     "https://bank.example.com/login?a=1", "", false},
    {"sameHostOtherCase", "https://bank.example.com/", "BANK.Example.com", "https://bank.example.com/", "", false},
    {"wwwAside", "https://www.shop.example/", "shop.example", "https://www.shop.example/", "", false},
    {"otherHost", "https://login.evil.example/bank", "https://bank.example.com/login",
     "https://login.evil.example/bank", "https://bank.example.com/login", false},
    {"lookalikeSuffix", "https://bank.example.com.evil.example/", " bank.example.com ",
     "https://bank.example.com.evil.example/", "bank.example.com", false},
    {"bareHostTextOtherHost", "http://t.example/", "www.bank.example", "http://t.example/", "www.bank.example", false},
    {"cyrillicHostSame", "https://xn--80adxhks.xn--p1ai/", "https://москва.рф", "https://xn--80adxhks.xn--p1ai/", "",
     false},
    {"cyrillicLookalike", "https://xn--pple-43d.example/", "https://apple.example", "https://xn--pple-43d.example/",
     "https://apple.example", false},
    {"mailtoSame", "mailto:Anna@Example.org", "anna@example.org", "mailto:Anna@Example.org", "", false},
    {"mailtoOther", "mailto:thief@t.example", "support@bank.example", "mailto:thief@t.example", "support@bank.example",
     false},
    {"webTextMailTarget", "mailto:thief@t.example", "https://bank.example", "mailto:thief@t.example",
     "https://bank.example", false},
    {"numberIsNoAddress", "https://t.example/", "1.5", "https://t.example/", "", false},
    {"credentials", "https://user:secret@bank.example/", "Открыть", "https://bank.example/", "", true},
    {"userOnly", "https://user@bank.example/", "bank.example", "https://bank.example/", "", true},
    {"credentialsAndOtherText", "https://user:pw@t.example/", "https://bank.example/", "https://t.example/",
     "https://bank.example/", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, CheckLink, ::testing::ValuesIn(kLinkCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LinkForDisplay, showsTheWholeAddressWithTheHostAsResolvedAndNoPassword) {
  EXPECT_EQ(linkForDisplay(QUrl(QStringLiteral("https://bank.example/a?b=1#c"))),
            QStringLiteral("https://bank.example/a?b=1#c"));
  EXPECT_EQ(linkForDisplay(QUrl(QStringLiteral("https://xn--pple-43d.example/login"))),
            QStringLiteral("https://xn--pple-43d.example/login"));
  EXPECT_EQ(linkForDisplay(QUrl(QStringLiteral("https://user:pw@t.example/"))),
            QStringLiteral("https://user@t.example/"));
  EXPECT_EQ(linkForDisplay(QUrl(QStringLiteral("mailto:anna@example.org"))), QStringLiteral("mailto:anna@example.org"));
}

} // namespace
} // namespace olvik
