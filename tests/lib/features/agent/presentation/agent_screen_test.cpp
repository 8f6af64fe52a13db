/*
 * Loads the agent page from QML over a fake service and drives it by object name, the way a user
 * would click. A test puts the fake into a state, shows the page, then reads item properties or
 * waits for the fake to record a call. The last test draws the page in several states and sizes
 * and keeps the images.
 */
#include "lib/features/agent/presentation/fake_agent_access.h"
#include "support/review_grabs.h"
#include "support/screen_test.h"
#include "support/wait_until.h"

#include <QTest>

#include <gtest/gtest.h>

namespace olvik::test {
namespace {

const QString kScreenToken = QStringLiteral("Zq3v_8Hn2LkPw0xYtR7sUe1mBc9DfGa4JhK6oNiVlQy");

// The agent page as the router shows it, over a fake AgentAccess in the engine's registry.
class AgentScreen : public ScreenTest {
protected:
  void show(QSize size) {
    showScreen(container, QStringLiteral("features/agent/presentation/AgentScreen.qml"), size,
               [this](ServiceRegistry &registry) { registry.provide<AgentAccess>(access); });
  }

  AppContainer container{AppContainer::Resources{}, true};
  FakeAgentAccess access;
};

TEST_P(AgentScreen, firstRunShowsTheSwitchOffAndNoConnection) {
  show({760, 900});
  EXPECT_EQ(named(QStringLiteral("accessLine"))->property("text").toString(), QStringLiteral("Выключен"));
  EXPECT_FALSE(named(QStringLiteral("connection"))->isVisible());
  EXPECT_FALSE(named(QStringLiteral("changesSwitch"))->isEnabled());
  clickOn(QStringLiteral("accessSwitch"));
  // The list must hold exactly this one entry, so a second call caused by the same click would
  // fail the test.
  EXPECT_TRUE(waitUntil([&] { return access.calls == QStringList{"setEnabled 1"}; }));
}

TEST_P(AgentScreen, onShowsTheConnectionWithTheKeyHiddenUntilAsked) {
  // The state is set before `show`, so the page starts out with it.
  access.current = {true, true, true, kScreenToken, std::nullopt};
  show({760, 1200});
  ASSERT_TRUE(named(QStringLiteral("connection"))->isVisible());
  QQuickItem *token = named(QStringLiteral("tokenText"));
  // The token has 43 characters but the mask has 24, so its length does not follow the token's.
  EXPECT_EQ(token->property("text").toString(), QString(24, QChar(0x2022)));
  clickOn(QStringLiteral("toggleToken"));
  EXPECT_TRUE(waitUntil([&] { return token->property("text").toString() == kScreenToken; }));
  clickOn(QStringLiteral("newToken"));
  EXPECT_TRUE(waitUntil([&] { return access.calls.contains(QStringLiteral("regenerateToken")); }));
}

TEST_P(AgentScreen, reviewGrabs) {
  struct Case {
    const char *name;
    AgentAccessState state;
    QSize size;
  };
  // The names end in a dash because `mode()` is appended when the image is kept.
  const Case cases[] = {
      {"agent-off-wide-", {}, {760, 700}},
      {"agent-on-wide-", {true, true, true, kScreenToken, std::nullopt}, {760, 1250}},
      {"agent-on-narrow-", {true, false, true, kScreenToken, std::nullopt}, {360, 1500}},
      {"agent-port-taken-narrow-",
       {true, true, false, kScreenToken,
        QStringLiteral("Порт 47811 занят — возможно, Olvik уже открыта в другом окне")},
       {360, 700}},
  };
  for (const Case &c : cases) {
    access.current = c.state;
    show(c.size);
    QTest::qWait(50); // the last frame is drawn
    const QImage image = view->grabWindow();
    // A blank or barely drawn page would have only a few colours, so this catches one that failed
    // to render.
    EXPECT_GT(colourCount(image), 10) << c.name;
    keepReviewGrab(image, QString::fromLatin1(c.name) + mode());
  }
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

// Runs each test above twice, once for each theme.
INSTANTIATE_TEST_SUITE_P(Themes, AgentScreen, ::testing::Values("light", "dark"));

} // namespace
} // namespace olvik::test
