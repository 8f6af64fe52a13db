#include "features/mail/presentation/reader/message_screen_texts.h"

#include <gtest/gtest.h>

namespace olvik {
namespace {

MailContact contact(const char *email, const char *name = nullptr) {
  return MailContact{QString::fromUtf8(email), name ? std::optional<QString>(QString::fromUtf8(name)) : std::nullopt};
}

TEST(MessageScreenTexts, remoteImageButtonFollowsTheDirectSrcPatternOnly) {
  const std::pair<const char *, bool> cases[] = {
      {R"(<p><img src="https://cdn.example.org/a.png"></p>)", true},
      {R"(<IMG alt="x" SRC='http://example.org/a.png'>)", true},
      {R"(<img src=https://example.org/a.png>)", true},
      {R"(<img src = "https://example.org/a.png">)", false},
      {R"(<img src ="https://example.org/a.png">)", false},
      {R"(<img src="cid:logo">)", false},
      {R"(<img src="data:image/png;base64,AAAA">)", false},
      {R"(<a href="https://example.org">ссылка</a>)", false},
  };
  for (const auto &[html, expected] : cases) EXPECT_EQ(hasRemoteImageTag(QString::fromUtf8(html)), expected) << html;
}

TEST(MessageScreenTexts, recipientsLineNamesToThenCcOrSaysYou) {
  MailSummary s;
  EXPECT_EQ(recipientsLine(s), QStringLiteral("кому: вам"));
  s.to = {contact("anna@example.org", "Анна")};
  s.cc = {contact("boris@example.org")};
  EXPECT_EQ(recipientsLine(s), QStringLiteral("кому: Анна, boris"));
}

TEST(MessageScreenTexts, fieldsShowNameAndAddressOrTheBareAddress) {
  EXPECT_EQ(contactsText({contact("anna@example.org", "Анна"), contact("b@example.org")}),
            QStringLiteral("Анна <anna@example.org>, b@example.org"));
  EXPECT_EQ(contactsText({}), QString());
}

TEST(MessageScreenTexts, attachmentHeadingCountsBeyondOne) {
  EXPECT_EQ(attachmentsHeading(1), QStringLiteral("Вложение"));
  EXPECT_EQ(attachmentsHeading(3), QStringLiteral("Вложения · 3"));
}

TEST(MessageScreenTexts, replyAllNeedsMoreThanOneAddressInToAndCc) {
  struct Case {
    int to, cc;
    bool offered;
  };
  for (const Case c : {Case{1, 0, false}, Case{0, 1, false}, Case{2, 0, true}, Case{1, 1, true}, Case{0, 0, false}}) {
    MailSummary s;
    for (int i = 0; i < c.to; ++i) s.to << contact("to@example.org");
    for (int i = 0; i < c.cc; ++i) s.cc << contact("cc@example.org");
    EXPECT_EQ(offersReplyAll(s), c.offered) << c.to << " " << c.cc;
  }
}

TEST(MessageScreenTexts, ownMessagesAreSentOnesOrFromAnAccountsAddress) {
  EmailAccount account;
  account.email = QStringLiteral("Me@Example.org");
  MessageItem item;
  item.role = MailboxRole::inbox;
  item.summary.from = contact("me@example.ORG");
  EXPECT_TRUE(isOwnMessage(item, {account}));
  item.summary.from = contact("other@example.org");
  EXPECT_FALSE(isOwnMessage(item, {account}));
  item.role = MailboxRole::sent;
  EXPECT_TRUE(isOwnMessage(item, {}));
}

TEST(MessageScreenTexts, threadCardTextFallsBackFromPreviewToSubject) {
  MailSummary s;
  EXPECT_EQ(threadCardText(s), QStringLiteral("(без текста)"));
  s.subject = QStringLiteral("Тема");
  EXPECT_EQ(threadCardText(s), QStringLiteral("Тема"));
  s.preview = QStringLiteral("Начало");
  EXPECT_EQ(threadCardText(s), QStringLiteral("Начало"));
}

TEST(MessageScreenTexts, linksGoToTheBrowserToComposeOrNowhere) {
  const std::pair<const char *, LinkTarget> cases[] = {
      {"https://example.org/page", LinkTarget::browser},
      {"HTTP://example.org", LinkTarget::browser},
      {"mailto:anna@example.org?subject=x", LinkTarget::compose},
      {"file:///etc/passwd", LinkTarget::ignore},
      {"javascript:alert(1)", LinkTarget::ignore},
      {"data:text/html,hi", LinkTarget::ignore},
      {"ftp://example.org/x", LinkTarget::ignore},
      {"olvik-mail://doc", LinkTarget::ignore},
      {"https:///nohost", LinkTarget::ignore},
  };
  for (const auto &[uri, target] : cases) EXPECT_EQ(linkTargetOf(QUrl(QString::fromUtf8(uri))), target) << uri;
}

TEST(MessageScreenTexts, quotedTextPrefersPlainThenTheHtmlsText) {
  EXPECT_EQ(quotedTextOf(MessageBody{QStringLiteral("<p>html</p>"), QStringLiteral("plain"), {}}),
            QStringLiteral("plain"));
  EXPECT_EQ(quotedTextOf(MessageBody{QStringLiteral("<p>Привет</p>"), std::nullopt, {}}).trimmed(),
            QStringLiteral("Привет"));
  EXPECT_EQ(quotedTextOf(MessageBody{}), QString());
}

} // namespace
} // namespace olvik
