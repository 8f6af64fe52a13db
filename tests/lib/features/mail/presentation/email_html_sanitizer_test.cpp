/*
 * Pins down what sanitizeEmailHtml() takes out of mail HTML and how emailDocument() wraps the
 * result for display. Pairs of input and exact expected output run through one parameterised test,
 * so a new rule needs only another row in the table. Separate tests cover very long input and text
 * the cleaning gives up on, where it returns no value and emailDocument() falls back to escaped
 * text. The document tests compare literal pieces of the head, the content policy and the style
 * sheet, so even a change of spacing there shows up.
 */
#include "features/mail/presentation/email_document.h"
#include "features/mail/presentation/email_html_sanitizer.h"

#include <gtest/gtest.h>

namespace olvik {
namespace {

struct SanitizeCase {
  // Becomes the test's name suffix, so it has to be unique within the table and made of letters,
  // digits and underscores only.
  const char *name;
  const char *html;
  const char *expected;
};

class SanitizeEmailHtml : public ::testing::TestWithParam<SanitizeCase> {};

TEST_P(SanitizeEmailHtml, removesActiveContent) {
  const std::optional<QString> clean = sanitizeEmailHtml(QString::fromUtf8(GetParam().html));
  ASSERT_TRUE(clean.has_value());
  // An exact comparison, so markup that is kept must come back character for character, including
  // unquoted attribute values and the original letter case.
  EXPECT_EQ(clean->toStdString(), GetParam().expected);
}

// In shortestContent each script ends at the nearest closing tag, which is why the word between
// the two survives. In nestedScriptKeepsOuterText the same rule ends the removal at the inner
// closing tag, so the y and the second closing tag stay. Entities are resolved before a link's
// scheme is judged: decimal 106 and hexadecimal 6A are both the letter j, and a tab inside the
// word is ignored. Only the start of the address counts, so an https link with javascript: in its
// query is left alone.
const SanitizeCase kSanitizeCases[] = {
    {"doctype", "<!DOCTYPE html PUBLIC \"-//W3C\"><p>a</p>", "<p>a</p>"},
    {"scriptWithContent", "<p>a</p><script type=\"x\">alert('<p>')</script><p>b</p>", "<p>a</p><p>b</p>"},
    {"scriptAcrossLinesAndCase", "a<SCRIPT>\nx\n</ScRiPt >b", "ab"},
    {"shortestContent", "<script>1</script>keep<script>2</script>", "keep"},
    {"iframeObjectEmbedApplet",
     "<iframe src=\"https://t.example\">x</iframe><object data=\"a\">y</object><embed src=\"b\"></embed>"
     "<applet code=\"c\">z</applet>ok",
     "ok"},
    {"unclosedScriptTagRemoved", "a<script src=\"https://t.example/x.js\">b", "ab"},
    {"selfClosingAndLoneTags", "<base href=\"https://evil.example/\"><link rel=\"prefetch\" href=\"https://t.example\"/>"
                               "<iframe src=x/>c",
     "c"},
    {"nestedScriptKeepsOuterText", "<div><script><script>x</script>y</script></div>", "<div>y</script></div>"},
    {"scriptNameMustEndThere", "<scripts>keep</scripts><linkx>", "<scripts>keep</scripts><linkx>"},
    {"refreshMeta", "<meta http-equiv=\"refresh\" content=\"0;url=https://t.example\"><meta charset=\"utf-8\">",
     "<meta charset=\"utf-8\">"},
    {"eventHandlers", "<a onclick=\"steal()\" href=\"https://a.example\">a</a><img src=x onerror=alert(1)>"
                      "<b ONMOUSEOVER = 'x'>b</b>",
     "<a href=\"https://a.example\">a</a><img src=x><b>b</b>"},
    {"svgOnload", "<svg onload=\"alert(1)\"><circle/></svg><svg/onload=alert(1)>", "<svg><circle/></svg><svg>"},
    {"javascriptHref", "<a href=\"javascript:alert(1)\">x</a><a href='JavaScript:void(0)'>y</a><img src=javascript:x>",
     "<a href=\"#\">x</a><a href=\"#\">y</a><img src=\"#\">"},
    {"javascriptWithEntities",
     "<a href=\"&#106;avascript&colon;alert(1)\">a</a><a href=\"&#x6A&#x61vascript:x\">b</a>"
     "<a href=\"java&Tab;script:x\">c</a><a href=\" &#0000106avascript:x\">d</a>",
     "<a href=\"#\">a</a><a href=\"#\">b</a><a href=\"#\">c</a><a href=\"#\">d</a>"},
    {"javascriptWithUnclosedQuote", "<a href=\"javascript:x>y", "<a href=\"#\">y"},
    {"javascriptWithSpaceInside", "<a href=\"javascript:alert(1) \">x</a>", "<a href=\"#\">x</a>"},
    {"formsAndFormaction",
     "<form action=\"javascript:x\"><button formaction=\"javascript:y\">go</button></form>"
     "<form action=\"https://f.example/\"></form>",
     "<form action=\"#\"><button formaction=\"#\">go</button></form><form action=\"https://f.example/\"></form>"},
    {"ordinaryLinksUntouched", "<a href=\"https://a.example/?q=javascript:\">a</a><a href=mailto:x@y.example>m</a>",
     "<a href=\"https://a.example/?q=javascript:\">a</a><a href=mailto:x@y.example>m</a>"},
    {"textMentioningOnWordsUntouched", "<p>once = twice</p>", "<p>once = twice</p>"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SanitizeEmailHtml, ::testing::ValuesIn(kSanitizeCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SanitizeEmailHtml, thousandsOfUnclosedTagsAreAllRemovedOrKept) {
  QString html;
  // Each round adds 22 characters, 110,000 in all, with no closing tag anywhere. Each script and
  // iframe tag then has to go as a lone tag, and the cleaning must still return a value instead of
  // giving up.
  for (int i = 0; i < 5000; ++i) html += QStringLiteral("<div><script>x<iframe>");
  const std::optional<QString> clean = sanitizeEmailHtml(html);
  ASSERT_TRUE(clean.has_value());
  EXPECT_FALSE(clean->contains(QStringLiteral("<script"), Qt::CaseInsensitive));
  EXPECT_FALSE(clean->contains(QStringLiteral("<iframe"), Qt::CaseInsensitive));
  EXPECT_EQ(clean->count(QStringLiteral("<div>")), 5000);
}

TEST(SanitizeEmailHtml, givesUpOnTextThatIsNotValidUtf16) {
  QString html = QStringLiteral("<p onclick=x>a</p>");
  // A high surrogate with no low one after it makes the string invalid UTF-16. The result is then
  // empty rather than partly cleaned text, so callers need a fallback.
  html.append(QChar(0xD800));
  EXPECT_FALSE(sanitizeEmailHtml(html).has_value());
}

TEST(EmailDocument, showsMailTheCleaningGivesUpOnAsEscapedText) {
  QString html = QStringLiteral("<p onclick=\"steal()\">Привет</p><script>alert(1)</script>");
  html.append(QChar(0xD800));
  const QString document = emailDocument(html, false, Qt::white);
  EXPECT_TRUE(document.contains(QStringLiteral("Привет")));
  // Escaping alone would leave the word onclick readable in the text, so the fallback has to drop
  // tags together with their attributes.
  EXPECT_FALSE(document.contains(QStringLiteral("onclick")));
  EXPECT_FALSE(document.contains(QStringLiteral("<script")));
  EXPECT_FALSE(document.contains(QStringLiteral("<p>")));
  EXPECT_TRUE(document.contains(QStringLiteral("<body><pre>")));
}

TEST(EmailDocument, policyLetsNetworkLoadsInOnlyWithRemoteImages) {
  const QString off = emailDocument(QStringLiteral("<p>x</p>"), false, Qt::white);
  // Everything starts from 'none', and without remote images no directive names a network scheme.
  EXPECT_TRUE(off.contains(QStringLiteral(
      "content=\"default-src 'none'; img-src data: cid:; style-src 'unsafe-inline'; font-src data:; media-src data:\"")));
  const QString on = emailDocument(QStringLiteral("<p>x</p>"), true, Qt::white);
  // Allowing remote images opens images and styles to both https and http, but fonts only to
  // https, and media stays limited to data: addresses.
  EXPECT_TRUE(on.contains(QStringLiteral("content=\"default-src 'none'; img-src data: cid: https: http:; style-src "
                                         "'unsafe-inline' https: http:; font-src https: data:; media-src data:\"")));
  EXPECT_TRUE(on.contains(QStringLiteral("<meta name=\"referrer\" content=\"no-referrer\">")));
}

TEST(EmailDocument, wrapsTheCleanedMailInOurHeadAndStyleSheet) {
  // The mail brings its own doctype and a handler attribute; the first must give way to the
  // document's own doctype and the second must vanish. The given colour becomes the page
  // background, written as whole channel numbers.
  const QString document = emailDocument(QStringLiteral("<!doctype html><p onclick=x>Hi</p>"), false, QColor(250, 251, 252));
  EXPECT_TRUE(document.startsWith(QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">")));
  EXPECT_TRUE(document.contains(QStringLiteral("html, body { margin: 0; padding: 0; background: rgb(250, 251, 252); }")));
  EXPECT_TRUE(document.contains(QStringLiteral("padding: 16.0px;")));
  EXPECT_TRUE(document.contains(QStringLiteral("color: rgb(30, 35, 51);")));
  EXPECT_TRUE(document.contains(QStringLiteral("border-left: 3px solid rgb(201, 206, 218); color: rgb(71, 78, 95);")));
  EXPECT_TRUE(document.endsWith(QStringLiteral("</head><body><p>Hi</p></body></html>")));
}

TEST(CssColor, writesEachChannelAsAWholeNumber) {
  EXPECT_EQ(cssColor(QColor(0x43, 0x3B, 0xCA)), QStringLiteral("rgb(67, 59, 202)"));
  EXPECT_EQ(cssColor(Qt::white), QStringLiteral("rgb(255, 255, 255)"));
  // Fractions round to the nearest of 255 steps: 0.5 gives 127.5 and becomes 128, while 0.998
  // gives 254.49 and becomes 254.
  EXPECT_EQ(cssColor(QColor::fromRgbF(0.5f, 0.0f, 0.998f)), QStringLiteral("rgb(128, 0, 254)"));
}

} // namespace
} // namespace olvik
