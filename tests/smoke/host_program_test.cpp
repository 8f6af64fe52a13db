#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

QProcessEnvironment privateHome(const QTemporaryDir &home, const QString &grab) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("HOME"), home.path());
  env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
  env.insert(QStringLiteral("OLVIK_GRAB_FIRST_FRAME"), grab);
  return env;
}

// Starts the real host program offscreen with a private home, lets it render its
// first frame to a PNG and quit, then checks the picture.
TEST(HostProgram, opensItsWindowAndRendersTheRootView) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString grab = home.filePath(QStringLiteral("first-frame.png"));

  QProcess host;
  host.setProcessEnvironment(privateHome(home, grab));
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

// A preferences file that cannot be read stops the start-up: the program says
// why in Russian (on stderr and in its small failure window) and exits non-zero.
TEST(HostProgram, reportsAStartUpFailureAndExitsWithAnError) {
  struct Row {
    const char *name;
    std::function<void(const QString &supportDir)> breakIt;
    const char *reason;
  };
  const Row rows[] = {
      {"brokenPreferences",
       [](const QString &dir) {
         QFile file(dir + QStringLiteral("/preferences.json"));
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         file.write("{ not json");
       },
       "Файл настроек повреждён"},
      {"databaseIsADirectory",
       [](const QString &dir) { ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/mail.db"))); },
       "Не удалось открыть базу писем"},
  };
  for (const Row &row : rows) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString supportDir = home.filePath(QStringLiteral("data/Olvik"));
    ASSERT_TRUE(QDir().mkpath(supportDir));
    row.breakIt(supportDir);
    const QString grab = home.filePath(QStringLiteral("failure.png"));

    QProcess host;
    host.setProcessEnvironment(privateHome(home, grab));
    host.start(QStringLiteral(OLVIK_HOST_EXECUTABLE), {});
    ASSERT_TRUE(host.waitForFinished(60000)) << row.name;
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit) << row.name;
    EXPECT_NE(host.exitCode(), 0) << row.name;
    EXPECT_TRUE(QString::fromUtf8(host.readAllStandardError()).contains(QString::fromUtf8(row.reason))) << row.name;
    const QImage window(grab);
    EXPECT_FALSE(window.isNull()) << row.name << ": the failure window was not drawn";
  }
}

} // namespace
