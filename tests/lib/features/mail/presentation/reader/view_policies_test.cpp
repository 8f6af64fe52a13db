/*
 * Checks the rules that keep a displayed mail within bounds: which navigations and loads are let
 * through, how tall its view is, which part of a tall page is drawn and when the reader pane hands
 * a mail over to a page. Most of them are plain functions of their arguments, so tables list the
 * facts and the expected answer, and small helpers build each navigation from a user's click by
 * changing one fact. ReaderPaneScope does hold state, and its signal comes later than the call
 * that causes it, so those tests run the event loop before they judge.
 */
#include "features/mail/presentation/reader/message_height.h"
#include "features/mail/presentation/reader/message_web_profile.h"
#include "features/mail/presentation/reader/navigation_policy.h"
#include "features/mail/presentation/reader/reader_pane_scope.h"
#include "shared/domain/app_routes.h"
#include "support/drain.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace olvik {
namespace {

// Must stay above the navigation table: objects in one source file are initialised in the order
// they are defined, and both click() and the table's rows copy this URL while the table is being
// built.
const QUrl kDocument(QStringLiteral("olvik-mail:0b5c1f7e-4d1a-4bfb-9a47-1f0f2b1e7c11"));

struct NavigationCase {
  const char *name;
  NavigationRequestFacts request;
  NavigationDecision expected;
};

// The most permissive starting point: the main frame, and a user who clicked. The helpers below
// start from it, so a row that is refused is refused because of the URL or the one fact that was
// changed.
NavigationRequestFacts click(const char *url) {
  return {.url = QUrl(QString::fromUtf8(url)), .document = kDocument, .mainFrame = true, .userClicked = true};
}

// Takes the facts by value, so the change doesn't reach the caller's copy and calls can be nested
// inside a table row.
NavigationRequestFacts withFrame(NavigationRequestFacts facts, bool mainFrame) {
  facts.mainFrame = mainFrame;
  return facts;
}

NavigationRequestFacts scripted(const char *url) {
  NavigationRequestFacts facts = click(url);
  facts.userClicked = false;
  return facts;
}

// The window request keeps the main frame flag from click(); only who started it varies between
// the rows.
NavigationRequestFacts newWindow(const char *url, bool userInitiated) {
  NavigationRequestFacts facts = click(url);
  facts.userClicked = userInitiated;
  facts.newWindow = true;
  return facts;
}

NavigationRequestFacts formSubmitted(const char *url) {
  NavigationRequestFacts facts = click(url);
  facts.formSubmission = true;
  return facts;
}

class DecideNavigation : public ::testing::TestWithParam<NavigationCase> {};

TEST_P(DecideNavigation, keepsTheViewOnItsOwnDocument) {
  EXPECT_EQ(decideNavigation(GetParam().request), GetParam().expected);
}

// Load is expected just for the mail's own URL in the main frame, without a click. Leave needs a
// click in the main frame or for a new window, and an http, https or mailto address;
// "http:relative" fails for want of a host. A form is refused even for addresses that a click may
// open, because its data would go along in the URL.
const NavigationCase kNavigationCases[] = {
    {"initialLoad", {.url = kDocument, .document = kDocument}, NavigationDecision::load},
    {"initialLoadInSubFrame", withFrame({.url = kDocument, .document = kDocument}, false), NavigationDecision::ignore},
    {"otherDocumentOfOurScheme", scripted("olvik-mail:another"), NavigationDecision::ignore},
    {"clickOnOurDocumentAnchor", click("olvik-mail:0b5c1f7e-4d1a-4bfb-9a47-1f0f2b1e7c11#top"),
     NavigationDecision::ignore},
    {"clickHttps", click("https://example.com/a?b=c"), NavigationDecision::leave},
    {"clickHttp", click("http://example.com/"), NavigationDecision::leave},
    {"clickMailto", click("mailto:ivan@example.com?subject=hi"), NavigationDecision::leave},
    {"clickHttpsInSubFrame", withFrame(click("https://example.com/"), false), NavigationDecision::ignore},
    {"scriptedHttps", scripted("https://example.com/"), NavigationDecision::ignore},
    {"redirectOrRefreshToHttps", scripted("https://tracker.example/"), NavigationDecision::ignore},
    {"clickFile", click("file:///etc/passwd"), NavigationDecision::ignore},
    {"clickData", click("data:text/html,<b>x</b>"), NavigationDecision::ignore},
    {"clickJavascript", click("javascript:alert(1)"), NavigationDecision::ignore},
    {"clickSmb", click("smb://host/share"), NavigationDecision::ignore},
    {"clickCustomHandler", click("tg://resolve?domain=x"), NavigationDecision::ignore},
    {"clickAbout", click("about:blank"), NavigationDecision::ignore},
    {"clickHttpWithoutHost", click("http:relative"), NavigationDecision::ignore},
    {"clickUnparseable", click("http://[::1"), NavigationDecision::ignore},
    {"blankTargetClick", newWindow("https://example.com/", true), NavigationDecision::leave},
    {"blankTargetScripted", newWindow("https://example.com/", false), NavigationDecision::ignore},
    {"blankTargetOurDocument", newWindow("olvik-mail:0b5c1f7e-4d1a-4bfb-9a47-1f0f2b1e7c11", true),
     NavigationDecision::ignore},
    {"blankTargetFile", newWindow("file:///tmp/x", true), NavigationDecision::ignore},
    {"formGetByClick", formSubmitted("https://f.example/?card=1234"), NavigationDecision::ignore},
    {"formToMailto", formSubmitted("mailto:x@f.example?body=secret"), NavigationDecision::ignore},
};

INSTANTIATE_TEST_SUITE_P(Cases, DecideNavigation, ::testing::ValuesIn(kNavigationCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The measured value is a QVariant so that rows can pass things that aren't numbers. An expected
// nullopt means that the current height stays.
struct HeightCase {
  const char *name;
  int current;
  QVariant measured;
  std::optional<int> expected;
};

class NextHeight : public ::testing::TestWithParam<HeightCase> {};

TEST_P(NextHeight, clampsAndIgnoresSmallChanges) {
  EXPECT_EQ(MessageHeight::nextHeight(GetParam().current, GetParam().measured), GetParam().expected);
}

// The value is rounded up, then held between 80 and 40000, and only then compared: a measured 3
// becomes 80, which equals the current 80 and changes nothing. From 500, both 501 and 502 are
// ignored, while 503 and 497 count. Text "640" and true would give a new height if they were
// converted, so these rows show that the value's type is checked first.
const HeightCase kHeightCases[] = {
    {"tooSmall", 120, QVariant(10), 80},
    {"tooLarge", 120, QVariant(100000.0), 40000},
    {"oneMoreIsNoChange", 500, QVariant(501), std::nullopt},
    {"twoMoreIsNoChange", 500, QVariant(502.0), std::nullopt},
    {"threeMoreChanges", 500, QVariant(503), 503},
    {"threeLessChanges", 500, QVariant(497.0), 497},
    {"fractionRoundsUp", 120, QVariant(640.2), 641},
    {"clampedToCurrentIsNoChange", 80, QVariant(3), std::nullopt},
    {"null", 120, QVariant(), std::nullopt},
    {"text", 120, QVariant(QStringLiteral("640")), std::nullopt},
    {"notANumber", 120, QVariant(std::nan("")), std::nullopt},
    {"infinity", 120, QVariant(std::numeric_limits<double>::infinity()), std::nullopt},
    {"boolean", 120, QVariant(true), std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Cases, NextHeight, ::testing::ValuesIn(kHeightCases),
                         [](const auto &info) { return std::string(info.param.name); });

// All lengths are in the document's own pixels. A negative viewTop means that the viewport begins
// above the document, as when a header is still in view.
struct WindowCase {
  const char *name;
  int document;
  double viewTop;
  double viewHeight;
  MessageHeight::PageWindow current;
  MessageHeight::PageWindow expected;
  bool kept;
};

} // namespace

// Beside the type, where GoogleTest's printer finds it.
namespace MessageHeight {
// Without this GoogleTest would show a failed comparison as raw bytes. The unnamed namespace is
// closed around it because the lookup goes by the namespace of the argument's type.
static void PrintTo(const PageWindow &window, std::ostream *out) {
  *out << "{top " << window.top << ", height " << window.height << "}";
}
} // namespace MessageHeight

namespace {

// This fixture shares its name with the struct in MessageHeight, which is why the code below
// writes the struct's name in full.
class PageWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(PageWindow, coversTheViewportWithAFewScreensOfTheDocument) {
  const WindowCase &c = GetParam();
  // A window that moves puts the viewport in its middle and is then held inside the document. At
  // 1300 the viewport ends at 2100, only 300 before the end at 2400, so the new top is 1300 -
  // (2400 - 800) / 2 = 500. At 21700 the same sum gives 20900, which is held at 22500 - 2400 =
  // 20100. At a distance of exactly 400 the window stays.
  EXPECT_EQ(MessageHeight::pageWindow(c.document, c.viewTop, c.viewHeight, c.current), c.expected);
  // Whether the page is kept depends on the gap between viewport and document, not on the window.
  // A viewTop of -1500 with 800 px ends 700 px above the document and keeps it; -1700 leaves 900
  // px, more than a screen, and releases it.
  EXPECT_EQ(MessageHeight::pageKept(c.document, c.viewTop, c.viewHeight), c.kept);
}

// A viewport of 800 px: a window is at most 2400 px and moves when the
// viewport comes within 400 px of its ends.
const WindowCase kWindowCases[] = {
    {"noReaderShowsItWhole", 22500, 0, 0, {0, 120}, {0, 22500}, true},
    {"shortMailWhole", 1500, -200, 800, {0, 120}, {0, 1500}, true},
    {"threeScreensWhole", 2400, 500, 800, {0, 120}, {0, 2400}, true},
    {"tallMailAtItsTop", 22500, -300, 800, {0, 22500}, {0, 2400}, true},
    {"keptWhileInsideTheWindow", 22500, 600, 800, {0, 2400}, {0, 2400}, true},
    {"movesNearItsLowerEnd", 22500, 1300, 800, {0, 2400}, {500, 2400}, true},
    {"keptWithHalfAScreenAbove", 22500, 900, 800, {500, 2400}, {500, 2400}, true},
    {"movesNearItsUpperEnd", 22500, 850, 800, {500, 2400}, {50, 2400}, true},
    {"jumpCentresTheViewport", 22500, 10000, 800, {0, 2400}, {9200, 2400}, true},
    {"heldAtTheDocumentsEnd", 22500, 21700, 800, {0, 2400}, {20100, 2400}, true},
    {"atTheEndStaysAtTheEnd", 22500, 21700, 800, {20100, 2400}, {20100, 2400}, true},
    {"documentShrankUnderTheWindow", 3000, 2200, 800, {20100, 2400}, {600, 2400}, true},
    {"viewportGrew", 22500, 600, 1000, {0, 2400}, {0, 3000}, true},
    {"releasedTwoScreensBelow", 5000, -1700, 800, {0, 2400}, {0, 2400}, false},
    {"keptOneScreenBelow", 5000, -1500, 800, {0, 2400}, {0, 2400}, true},
    {"releasedTwoScreensAbove", 5000, 5900, 800, {2600, 2400}, {2600, 2400}, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, PageWindow, ::testing::ValuesIn(kWindowCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MessageHeight, remeasuresAfterLateImagesAndFonts) {
  // The list stands in parentheses because the macro would otherwise split it at its commas.
  EXPECT_EQ(MessageHeight::remeasureDelays(), QList<int>({300, 1000, 2500, 5000}));
  EXPECT_EQ(MessageHeight::initial, 120);
}

using Type = QWebEngineUrlRequestInfo::ResourceType;

// The switch for remote images has three states: on, off, and nullopt for a document nobody knows,
// which must be treated like off. Rows that leave out ownPart get false.
struct LoadCase {
  const char *name;
  const char *url;
  Type type;
  std::optional<bool> remoteImages;
  bool allowed;
  bool ownPart = false;
};

class AllowMessageLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(AllowMessageLoad, letsOnlyWhatTheSwitchAllowsOut) {
  const LoadCase &c = GetParam();
  EXPECT_EQ(allowMessageLoad(QUrl(QString::fromUtf8(c.url)), c.type, c.remoteImages, c.ownPart), c.allowed);
}

// Images and stylesheets from the web follow the switch, but fonts, frames, prefetches and pings
// stay blocked even when it is on. Inline data images and the mail's own parts load whatever the
// switch says, though a part does so only as an image: the same URL as a frame or a stylesheet is
// refused. The mail's document itself loads even with the switch unknown.
const LoadCase kLoadCases[] = {
    {"ourDocument", "olvik-mail:abc", Type::ResourceTypeMainFrame, std::nullopt, true},
    {"ourSchemeAsImage", "olvik-mail:other", Type::ResourceTypeImage, true, false},
    {"dataImage", "data:image/png;base64,AAAA", Type::ResourceTypeImage, false, true},
    {"imageOff", "https://t.example/a.png", Type::ResourceTypeImage, false, false},
    {"styleOff", "https://t.example/a.css", Type::ResourceTypeStylesheet, false, false},
    {"imageOn", "https://t.example/a.png", Type::ResourceTypeImage, true, true},
    {"httpImageOn", "http://t.example/a.png", Type::ResourceTypeImage, true, true},
    {"styleOn", "https://t.example/a.css", Type::ResourceTypeStylesheet, true, true},
    {"fontOn", "https://t.example/a.woff", Type::ResourceTypeFontResource, true, false},
    {"frameOn", "https://t.example/", Type::ResourceTypeSubFrame, true, false},
    {"prefetchOn", "https://t.example/", Type::ResourceTypePrefetch, true, false},
    {"pingOn", "https://t.example/", Type::ResourceTypePing, true, false},
    {"mainFrameOn", "https://t.example/", Type::ResourceTypeMainFrame, true, false},
    {"unknownDocument", "https://t.example/a.png", Type::ResourceTypeImage, std::nullopt, false},
    {"fileImage", "file:///etc/x.png", Type::ResourceTypeImage, true, false},
    {"cidImage", "cid:part1", Type::ResourceTypeImage, true, false},
    {"ownPartImagesOff", "olvik-mail:abc/0", Type::ResourceTypeImage, false, true, true},
    {"ownPartAsFrame", "olvik-mail:abc/0", Type::ResourceTypeSubFrame, false, false, true},
    {"ownPartAsStyle", "olvik-mail:abc/0", Type::ResourceTypeStylesheet, true, false, true},
    {"otherDocumentsPart", "olvik-mail:other/0", Type::ResourceTypeImage, false, false, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, AllowMessageLoad, ::testing::ValuesIn(kLoadCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The engine's flags as the environment gave them: kept, with one renderer
// for every view, whatever limit they named.
TEST(SharedRenderer, keepsTheGivenFlagsAndLimitsTheRenderersToOne) {
  const struct {
    const char *given;
    const char *expected;
  } cases[] = {
      {"", "--renderer-process-limit=1"},
      {"  ", "--renderer-process-limit=1"},
      {"--disable-gpu", "--disable-gpu --renderer-process-limit=1"},
      {"--renderer-process-limit=1", "--renderer-process-limit=1"},
      {"--renderer-process-limit=8 --disable-gpu ", "--disable-gpu --renderer-process-limit=1"},
      {"--disable-gpu  --single-process", "--disable-gpu --single-process --renderer-process-limit=1"},
  };
  // A limit that is already given is removed and the new one is added at the end, so
  // "--renderer-process-limit=8 --disable-gpu " turns into "--disable-gpu
  // --renderer-process-limit=1". Other flags keep their order, and runs of spaces shrink to one.
  for (const auto &c : cases) EXPECT_EQ(withSharedRenderer(c.given), QByteArray(c.expected)) << c.given;
}

// Narrowing drops the selection at once but announces the page later. Between the two the message
// lives only in the pending signal, so its account, folder and number are compared with the route
// at the end.
TEST(ReaderPaneScope, narrowingWithAMessageOpenContinuesItAsAPage) {
  ReaderPaneScope scope;
  QSignalSpy pages(&scope, &ReaderPaneScope::continueAsPage);
  scope.open(QStringLiteral("acc 1"), QStringLiteral("INBOX/Отчёты"), 42);
  EXPECT_TRUE(scope.isSelected(QStringLiteral("acc 1"), QStringLiteral("INBOX/Отчёты"), 42));
  scope.setWide(false);
  EXPECT_FALSE(scope.hasSelection());
  EXPECT_EQ(pages.count(), 0); // only after this frame
  // Waits for a signal still to come. Had it been sent during setWide(), the count above would
  // have caught it and this wait would time out.
  ASSERT_TRUE(pages.wait(1000));
  EXPECT_EQ(pages.at(0).at(0).toString(),
            AppRoutes::message({QStringLiteral("acc 1"), QStringLiteral("INBOX/Отчёты"), 42}));
  // Widening again doesn't take the message back into the pane: it now belongs to the page.
  scope.setWide(true);
  EXPECT_FALSE(scope.hasSelection());
}

TEST(ReaderPaneScope, narrowingWhileTheListIsCoveredOpensNoPage) {
  ReaderPaneScope scope;
  QSignalSpy pages(&scope, &ReaderPaneScope::continueAsPage);
  scope.open(MessageRef{QStringLiteral("a"), QStringLiteral("INBOX"), 1});
  scope.setWide(false);
  // Set after setWide() but before any event runs. That no page opens shows that the list's
  // visibility is looked at when the postponed step runs, not when the pane narrows.
  scope.setProperty("listShown", false);
  test::drainEvents();
  EXPECT_EQ(pages.count(), 0);
  EXPECT_FALSE(scope.hasSelection());
}

// The lookup climbs from an item through its visual parents until one carries the property. The
// list between row and holder makes sure that it goes further than one step.
TEST(ReaderPaneScope, rowsFindTheNearestScopeOnlyWhileItIsTwoPanesWide) {
  ReaderPaneScope scope;
  QQuickItem holder;
  // The property holds a pointer, so the scope must outlive the items that may look it up; here it
  // is declared before them.
  holder.setProperty("readerPaneScope", QVariant::fromValue(&scope));
  QQuickItem list;
  list.setParentItem(&holder);
  QQuickItem row;
  row.setParentItem(&list);
  QQuickItem elsewhere;
  EXPECT_EQ(ReaderPaneScope::maybeOf(&row), &scope);
  EXPECT_EQ(ReaderPaneScope::maybeOf(&elsewhere), nullptr);
  // The property is still set on the holder; the scope's width alone makes the lookup return null,
  // so a row can tell that it should open a page.
  scope.setWide(false);
  EXPECT_EQ(ReaderPaneScope::maybeOf(&row), nullptr);
}

TEST(ReaderPaneScope, narrowingWithNothingOpenOpensNoPage) {
  ReaderPaneScope scope;
  QSignalSpy pages(&scope, &ReaderPaneScope::continueAsPage);
  QSignalSpy selected(&scope, &ReaderPaneScope::selectedChanged);
  scope.setWide(false);
  // Gives a postponed signal its chance to arrive, without which a count of zero would prove
  // nothing.
  QCoreApplication::processEvents();
  EXPECT_EQ(pages.count(), 0);
  EXPECT_EQ(selected.count(), 0);
}

} // namespace
} // namespace olvik
