#include <QColor>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Starts the real host program offscreen with a private home, lets it render its
// first frame to a PNG and quit, then checks the picture.
TEST(HostProgram, opensItsWindowAndRendersTheRootView) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString grab = home.filePath(QStringLiteral("first-frame.png"));

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("HOME"), home.path());
  env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
  env.insert(QStringLiteral("OLVIK_GRAB_FIRST_FRAME"), grab);

  QProcess host;
  host.setProcessEnvironment(env);
  host.start(QStringLiteral(OLVIK_HOST_EXECUTABLE), {});
  ASSERT_TRUE(host.waitForStarted(10000));
  ASSERT_TRUE(host.waitForFinished(60000)) << "the host did not quit after its first frame";
  EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();

  const QImage image(grab);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width() / image.devicePixelRatio(), 1180);
  EXPECT_EQ(image.height() / image.devicePixelRatio(), 780);
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 7)
    for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
  EXPECT_GT(colours.size(), 1) << "the frame is a single colour";

  // The start-up created the database in the application-support directory.
  EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("data/Olvik/mail.db"))));
}

} // namespace
