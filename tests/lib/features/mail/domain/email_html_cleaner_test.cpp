/*
 * Tests the cleaning of mail HTML and the page built around the result. sanitizeEmailHtml gives
 * the cleaned markup, or no value when it gives up, and cleanEmailHtml also lists the remote
 * images and can swap sources. emailDocument puts the cleaned mail into a page with its own policy
 * and styles, and shows the mail as text when the cleaning gives up. Most cases are table rows
 * that compare the whole output, so both markup wrongly kept and markup wrongly lost make them
 * fail.
 */
#include "features/mail/domain/email_html_cleaner.h"

#include "features/mail/presentation/reader/email_document.h"

#include <gtest/gtest.h>

namespace olvik {
namespace {

// The name becomes part of the test's name, so it has to be unique within its table and use only
// letters, digits and underscores.
struct SanitizeCase {
  const char *name;
  const char *html;
  const char *expected;
};

// One test body serves three tables, each attached by its own instantiation below.
class SanitizeEmailHtml : public ::testing::TestWithParam<SanitizeCase> {};

TEST_P(SanitizeEmailHtml, removesActiveContent) {
  const std::optional<QString> clean = sanitizeEmailHtml(QString::fromUtf8(GetParam().html));
  ASSERT_TRUE(clean.has_value());
  EXPECT_EQ(clean->toStdString(), GetParam().expected);
}

// The expected texts follow HTML parsing rules, not the look of the tags. In
// "selfClosingAndLoneTags" the slash does not close the iframe, so the "c" after it belongs to the
// iframe and goes too. In "nestedScriptKeepsOuterText" the first end tag closes the script, so "y"
// is ordinary text. A refused link keeps its tag with the address "#", while a refused image loses
// its src. Addresses are judged after decoding: "&#106;" is "j" and "&colon;" is ":".
const SanitizeCase kSanitizeCases[] = {
    {"doctype", "<!DOCTYPE html PUBLIC \"-//W3C\"><p>a</p>", "<p>a</p>"},
    {"scriptWithContent", "<p>a</p><script type=\"x\">alert('<p>')</script><p>b</p>", "<p>a</p><p>b</p>"},
    {"scriptAcrossLinesAndCase", "a<SCRIPT>\nx\n</ScRiPt >b", "ab"},
    {"shortestContent", "<script>1</script>keep<script>2</script>", "keep"},
    {"objectsShowOnlyTheirFallback",
     "<iframe src=\"https://t.example\">x</iframe><object data=\"a\">y</object><embed src=\"b\"></embed>"
     "<applet code=\"c\">z</applet>ok",
     "yzok"},
    {"unclosedScriptHidesTheRest", "a<script src=\"https://t.example/x.js\">b", "a"},
    {"selfClosingAndLoneTags",
     "<base href=\"https://evil.example/\"><link rel=\"prefetch\" href=\"https://t.example\"/>"
     "<iframe src=x/>c",
     ""},
    {"nestedScriptKeepsOuterText", "<div><script><script>x</script>y</script></div>", "<div>y</div>"},
    {"unknownElementsAreUnwrapped", "<scripts>keep</scripts><linkx>", "keep"},
    {"refreshMeta", "<meta http-equiv=\"refresh\" content=\"0;url=https://t.example\"><meta charset=\"utf-8\">", ""},
    {"eventHandlers",
     "<a onclick=\"steal()\" href=\"https://a.example\">a</a><img src=x onerror=alert(1)>"
     "<b ONMOUSEOVER = 'x'>b</b>",
     "<a href=\"https://a.example\">a</a><img><b>b</b>"},
    {"svgOnload", "<svg onload=\"alert(1)\"><circle/></svg><svg/onload=alert(1)>", ""},
    {"javascriptHref", "<a href=\"javascript:alert(1)\">x</a><a href='JavaScript:void(0)'>y</a><img src=javascript:x>",
     "<a href=\"#\">x</a><a href=\"#\">y</a><img>"},
    {"javascriptWithEntities",
     "<a href=\"&#106;avascript&colon;alert(1)\">a</a><a href=\"&#x6A&#x61vascript:x\">b</a>"
     "<a href=\"java&Tab;script:x\">c</a><a href=\" &#0000106avascript:x\">d</a>",
     "<a href=\"#\">a</a><a href=\"#\">b</a><a href=\"#\">c</a><a href=\"#\">d</a>"},
    {"unclosedQuoteEndsTheDocument", "<a href=\"javascript:x>y", ""},
    {"javascriptWithSpaceInside", "<a href=\"javascript:alert(1) \">x</a>", "<a href=\"#\">x</a>"},
    {"formsAndFormaction",
     "<form action=\"javascript:x\"><button formaction=\"javascript:y\">go</button></form>"
     "<form action=\"https://f.example/\"></form>",
     "go"},
    {"ordinaryLinksUntouched", "<a href=\"https://a.example/?q=javascript:\">a</a><a href=mailto:x@y.example>m</a>",
     "<a href=\"https://a.example/?q=javascript:\">a</a><a href=\"mailto:x@y.example\">m</a>"},
    {"textMentioningOnWordsUntouched", "<p>once = twice</p>", "<p>once = twice</p>"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SanitizeEmailHtml, ::testing::ValuesIn(kSanitizeCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Each row deleted one match of a pattern and so joined what stood around it
// into a working tag; parsed as a browser parses it, the text never was one.
const SanitizeCase kRebuiltTagCases[] = {
    {"dnsPrefetchMeta",
     "<me onx=\"y\"ta http-equiv=\"x-dns-prefetch-control\" content=\"on\"><a href=\"https://r1.t.example/\">a</a>",
     "<a href=\"https://r1.t.example/\">a</a>"},
    {"stylesheetLink", "<li onx=\"y\"nk rel=\"stylesheet\" href=\"https://t.example/a.css\">x", "<li>x</li>"},
    {"preloadAndPreconnectLinks",
     "<lin onx=\"y\"k rel=\"preload\" as=\"image\" href=\"https://t.example/p\">"
     "<lin onx=\"y\"k rel=\"preconnect\" href=\"https://t.example\">x",
     "x"},
    {"baseHref", "<ba onx=\"y\"se href=\"https://t.example/\"><a href=\"https://a.example/\">a</a>",
     "<a href=\"https://a.example/\">a</a>"},
    {"iframeSrcdoc", "<ifr onx=\"y\"ame srcdoc=\"<img src=https://t.example/i>\"></iframe>x", "x"},
    {"scriptBySplitName", "<scr onx=\"y\"ipt>alert(1)</script>", "alert(1)"},
    {"scriptAroundARemovedScript", "<scr<script>x</script>ipt>alert(1)</script>", "xipt&gt;alert(1)"},
    {"eventHandlerBySplitName", "<img src=\"https://i.example/a.png\" o onx=\"y\"nerror=\"alert(1)\">",
     "<img src=\"https://i.example/a.png\">"},
    {"objectBySplitName", "<obj onx=\"y\"ect data=\"https://t.example/o\"></object>x", "x"},
    {"embedBySplitName", "<emb onx=\"y\"ed src=\"https://t.example/e\">x", "x"},
    {"metaRefreshBySplitName", "<m onx=\"y\"eta http-equiv=\"refresh\" content=\"0;url=https://t.example\">x", "x"},
};

// In the first row the parser sees an element called "me" with odd attributes, which is unwrapped,
// so no meta tag arises. In "stylesheetLink" the element is a real li and stays, without its
// attributes. In "scriptAroundARemovedScript" the tag name runs on to the first ">", so "x" and
// "ipt>alert(1)" remain as text, with the ">" escaped.
INSTANTIATE_TEST_SUITE_P(RebuiltTags, SanitizeEmailHtml, ::testing::ValuesIn(kRebuiltTagCases),
                         [](const auto &info) { return std::string(info.param.name); });

// What the parser treats as text, or as not shown, never becomes markup.
const SanitizeCase kHiddenMarkupCases[] = {
    {"comment", "<!-- <img src=\"https://t.example/c\"> -->x", "x"},
    {"textarea", "<textarea><img src=\"https://t.example/t\"></textarea>", "&lt;img src=\"https://t.example/t\"&gt;"},
    {"template", "<template><img src=\"https://t.example/t\"></template>x", "x"},
    {"noscript", "<p>a</p><noscript><img src=\"https://t.example/n\"></noscript>x", "<p>a</p>x"},
    {"svgAndMath", "<svg><image href=\"https://t.example/s\"/></svg><math><mi>x</mi></math>y", "y"},
    {"formControls",
     "<form method=\"get\" action=\"https://f.example/\" target=\"_blank\"><input name=\"card\">"
     "<button type=\"submit\" formaction=\"https://f.example/b\">Отправить</button></form>",
     "Отправить"},
    {"headKeepsOnlyStyle",
     "<html><head><title>T</title><style>p{color:red}</style><link rel=\"icon\" href=\"https://t.example/f\">"
     "</head><body bgcolor=\"red\"><p>x</p></body></html>",
     "<style>p{color:red}</style><p>x</p>"},
    {"styleCannotCloseItself", "<style>a{}</stylex><img src=x></style>", "<style>a{}<\\/stylex><img src=x></style>"},
    {"attributesOutsideTheList",
     "<p id=\"a\" name=\"body\" data-x=\"1\" style=\"color:red\" ping=\"https://t.example\">x</p>"
     "<a href=\"https://a.example/\" target=\"_blank\" ping=\"https://t.example/p\">a</a>",
     "<p id=\"a\" style=\"color:red\">x</p><a href=\"https://a.example/\">a</a>"},
    {"imageSources",
     "<img src=\"cid:part1\"><img src=\"data:image/png;base64,AA==\"><img src=\"data:text/html,x\">"
     "<img src=\"/relative.png\" srcset=\"https://t.example/2x.png 2x\">",
     "<img src=\"cid:part1\"><img src=\"data:image/png;base64,AA==\"><img><img>"},
    {"textIsEscapedAgain", "<p>a &lt;b&gt; &amp;amp; &nbsp;\"q\"</p>", "<p>a &lt;b&gt; &amp;amp; &nbsp;\"q\"</p>"},
    {"preKeepsItsFirstLineBreak", "<pre>\n\nx</pre>", "<pre>\n\nx</pre>"},
};

// Two rows depend on the output being parsed again. A parser drops the first line break after a
// pre tag, so of two breaks one is left in the tree, and the writer has to add one back.
// "</stylex>" does not end a style element, and it is written with a backslash so that it cannot
// be read as an end tag later.
INSTANTIATE_TEST_SUITE_P(HiddenMarkup, SanitizeEmailHtml, ::testing::ValuesIn(kHiddenMarkupCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A cid: source given a replacement keeps it through every round of
// cleaning; a source of that kind which is no replacement is dropped.
TEST(SanitizeEmailHtml, anInlinePartsAddressOutlivesTheRepeatedCleaning) {
  // Four sources, four outcomes. The first has a replacement, and the second finds the same one
  // despite its space and capitals. The third uses the replacement scheme without being one of the
  // given values, so a mail cannot name such an address itself. The fourth has no replacement and
  // stays as a cid: source.
  const std::optional<CleanedEmailHtml> clean =
      cleanEmailHtml(QStringLiteral("<img src=\"cid:a@x\"><img src=\" CID:a@x\"><img src=\"olvik-mail:doc/1\">"
                                    "<img src=\"cid:b@x\">"),
                     {{QStringLiteral("cid:a@x"), QStringLiteral("olvik-mail:doc/0")}});
  ASSERT_TRUE(clean.has_value());
  EXPECT_EQ(clean->html, QStringLiteral("<img src=\"olvik-mail:doc/0\"><img src=\"olvik-mail:doc/0\"><img>"
                                        "<img src=\"cid:b@x\">"));
}

// Nothing is ever closed here, so each round opens its elements inside those of the rounds before.
// The div tags all stay, while the object and embed tags around them all go.
TEST(SanitizeEmailHtml, thousandsOfUnclosedTagsAreAllRemovedOrKept) {
  QString html;
  for (int i = 0; i < 4000; ++i) html += QStringLiteral("<div><object>x<embed>");
  const std::optional<QString> clean = sanitizeEmailHtml(html);
  ASSERT_TRUE(clean.has_value());
  EXPECT_FALSE(clean->contains(QStringLiteral("<object"), Qt::CaseInsensitive));
  EXPECT_FALSE(clean->contains(QStringLiteral("<embed"), Qt::CaseInsensitive));
  EXPECT_EQ(clean->count(QStringLiteral("<div>")), 4000);
}

// The limit is on nesting, not on the number of tags. Each div opens inside the last one, so
// 300000 of them are refused. In the second text a new p closes the one before, br and img hold no
// content, and a td outside a table is ignored, so 30000 repetitions stay shallow and pass.
TEST(SanitizeEmailHtml, nestingThatWouldStallTheParserIsRefusedAndShortLinesOfOpenTagsAreNot) {
  QString deep;
  for (int i = 0; i < 300000; ++i) deep += QStringLiteral("<div>");
  EXPECT_FALSE(sanitizeEmailHtml(deep).has_value());

  QString wide;
  for (int i = 0; i < 30000; ++i) wide += QStringLiteral("<p>a<br><b>b</b><img src=\"cid:x\"><td>");
  const std::optional<QString> clean = sanitizeEmailHtml(wide);
  ASSERT_TRUE(clean.has_value());
  EXPECT_EQ(clean->count(QStringLiteral("<br>")), 30000);
}

// 10000 nested div tags are already too deep, while the 4000 rounds in the test above are
// accepted. The page is still built, with the mail's text inside a pre element.
TEST(EmailDocument, showsAMailTooDeepToParseAsItsText) {
  QString deep;
  for (int i = 0; i < 10000; ++i) deep += QStringLiteral("<div>");
  deep += QStringLiteral("Текст<script>x</script>");
  const QString document = emailDocument(deep, false, Qt::white);
  EXPECT_TRUE(document.contains(QStringLiteral("<body><pre>"))) << document.right(200).toStdString();
  EXPECT_FALSE(document.contains(QStringLiteral("<div>")));
}

// Only images that the parser sees as elements are listed. The address in the comment, the one
// inside the alt text and the one in the textarea are not, and neither is the cid: source.
TEST(CleanEmailHtml, listsTheShownRemoteImagesAndReplacesSources) {
  const QString html = QStringLiteral(
      "<!-- <img src=\"https://t.example/comment\"> --><p><img src=\" https://a.example/1.png \" width=\"1\">"
      "<img alt=\"<img src=https://t.example/alt>\" src=\"http://b.example/2.png\" height=\"20\"></p>"
      "<textarea><img src=\"https://t.example/t\"></textarea><img src=\"cid:x\">");
  const std::optional<CleanedEmailHtml> clean = cleanEmailHtml(html);
  ASSERT_TRUE(clean.has_value());
  // The list keeps each address as written, outer spaces included, and gives width and height as
  // text. The image of width 1 is listed too, so leaving out tiny images is up to the caller.
  EXPECT_EQ(clean->remoteImages,
            (QList<CleanedImage>{{QStringLiteral(" https://a.example/1.png "), QStringLiteral("1"), {}},
                                 {QStringLiteral("http://b.example/2.png"), {}, QStringLiteral("20")}}));

  // The key has no outer spaces, yet it matches the source that has them. A replaced source is no
  // longer remote, so the list shrinks from two images to one.
  const std::optional<CleanedEmailHtml> replaced =
      cleanEmailHtml(html, {{QStringLiteral("https://a.example/1.png"), QStringLiteral("data:image/png;base64,AA==")}});
  ASSERT_TRUE(replaced.has_value());
  EXPECT_TRUE(replaced->html.startsWith(QStringLiteral("<p><img src=\"data:image/png;base64,AA==\" width=\"1\">")))
      << replaced->html.toStdString();
  EXPECT_EQ(replaced->remoteImages.size(), 1);
}

TEST(SanitizeEmailHtml, givesUpOnTextThatIsNotValidUtf16) {
  QString html = QStringLiteral("<p onclick=x>a</p>");
  // 0xD800 is the first half of a surrogate pair. With no second half after it the string is not
  // valid UTF-16, and the whole mail is refused although the rest of it is ordinary.
  html.append(QChar(0xD800));
  EXPECT_FALSE(sanitizeEmailHtml(html).has_value());
}

TEST(EmailDocument, showsMailTheCleaningGivesUpOnAsEscapedText) {
  QString html = QStringLiteral("<p onclick=\"steal()\">Привет</p><script>alert(1)</script>");
  html.append(QChar(0xD800));
  const QString document = emailDocument(html, false, Qt::white);
  EXPECT_TRUE(document.contains(QStringLiteral("Привет")));
  // The word itself is missing from the page, so the tags were taken out of the text and not
  // merely escaped.
  EXPECT_FALSE(document.contains(QStringLiteral("onclick")));
  EXPECT_FALSE(document.contains(QStringLiteral("<script")));
  EXPECT_FALSE(document.contains(QStringLiteral("<p>")));
  EXPECT_TRUE(document.contains(QStringLiteral("<body><pre>")));
}

// The flag widens only some directives. With remote images on, pictures and styles may load over
// https and http, and fonts over https. Media stays limited to data:, and the default and
// form-action stay at 'none' either way.
TEST(EmailDocument, policyLetsNetworkLoadsInOnlyWithRemoteImages) {
  const QString off = emailDocument(QStringLiteral("<p>x</p>"), false, Qt::white);
  EXPECT_TRUE(off.contains(QStringLiteral(
      "content=\"default-src 'none'; img-src data: cid:; style-src 'unsafe-inline'; font-src data:; media-src data:; "
      "form-action 'none'\"")));
  const QString on = emailDocument(QStringLiteral("<p>x</p>"), true, Qt::white);
  EXPECT_TRUE(on.contains(QStringLiteral("content=\"default-src 'none'; img-src data: cid: https: http:; style-src "
                                         "'unsafe-inline' https: http:; font-src https: data:; media-src data:; "
                                         "form-action 'none'\"")));
  // The referrer rule keeps image requests from telling the server which page asked for them.
  EXPECT_TRUE(on.contains(QStringLiteral("<meta name=\"referrer\" content=\"no-referrer\">")));
}

TEST(EmailDocument, wrapsTheCleanedMailInOurHeadAndStyleSheet) {
  // The colour passed in becomes the page background. The mail brings its own doctype and a
  // handler, so the checks of the start and the end also show that neither gets into the page.
  const QString document =
      emailDocument(QStringLiteral("<!doctype html><p onclick=x>Hi</p>"), false, QColor(250, 251, 252));
  EXPECT_TRUE(document.startsWith(QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">")));
  EXPECT_TRUE(
      document.contains(QStringLiteral("html, body { margin: 0; padding: 0; background: rgb(250, 251, 252); }")));
  EXPECT_TRUE(document.contains(QStringLiteral("padding: 16.0px;")));
  EXPECT_TRUE(document.contains(QStringLiteral("color: rgb(30, 35, 51);")));
  EXPECT_TRUE(document.contains(QStringLiteral("border-left: 3px solid rgb(201, 206, 218); color: rgb(71, 78, 95);")));
  EXPECT_TRUE(document.endsWith(QStringLiteral("</head><body><p>Hi</p></body></html>")));
}

TEST(CssColor, writesEachChannelAsAWholeNumber) {
  EXPECT_EQ(cssColor(QColor(0x43, 0x3B, 0xCA)), QStringLiteral("rgb(67, 59, 202)"));
  EXPECT_EQ(cssColor(Qt::white), QStringLiteral("rgb(255, 255, 255)"));
  // Channels are rounded, not cut off: 0.5 of 255 is 127.5 and gives 128, while 0.998 of 255 is
  // about 254.49 and gives 254.
  EXPECT_EQ(cssColor(QColor::fromRgbF(0.5f, 0.0f, 0.998f)), QStringLiteral("rgb(128, 0, 254)"));
}

} // namespace
} // namespace olvik
