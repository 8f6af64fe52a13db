/*
 * Runs the built host executable as a separate process and judges it from outside: by exit status,
 * stderr, the picture it saves and the files it leaves. Both tests give it an environment that
 * points its home and data directories into a temporary directory, so runs share no state with
 * each other or with the user's own data. One test covers a clean start; the other damages a file
 * beforehand and expects a readable refusal.
 */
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
  // Starting from the system environment keeps what the process needs to load, such as library
  // paths. The XDG variables are set besides HOME because values inherited from the user's session
  // would otherwise take precedence over it.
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
  // Declared before the process, so it is destroyed after it: a host still running when an
  // assertion ends the test is killed before its home is removed.
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString grab = home.filePath(QStringLiteral("first-frame.png"));

  QProcess host;
  host.setProcessEnvironment(privateHome(home, grab));
  host.start(QStringLiteral(OLVIK_E2E_HOST_EXECUTABLE), {});
  ASSERT_TRUE(host.waitForStarted(10000));
  ASSERT_TRUE(host.waitForFinished(60000)) << "the host did not quit after its first frame";
  // Checked before the exit code, which means nothing after a crash.
  EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();

  const QImage image(grab);
  // The image is null when the file is absent or cannot be decoded, so this also proves that the
  // host wrote the picture.
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width() / image.devicePixelRatio(), 1180);
  EXPECT_EQ(image.height() / image.devicePixelRatio(), 780);
  QSet<QRgb> colours;
  // Every seventh pixel both ways is enough to find a second colour; at 1180 by 780 pixels that is
  // 169 by 112 samples.
  for (int y = 0; y < image.height(); y += 7)
    for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
  EXPECT_GT(colours.size(), 1) << "the frame is a single colour";

  // The start-up created the database in the application-support directory.
  EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("data/Olvik/mail.db"))));
}

// A preferences file or a database that cannot be read stops the start-up:
// the program names the file, says why and what to do, in Russian (on stderr
// and in its small failure window), and exits non-zero.
TEST(HostProgram, reportsAStartUpFailureAndExitsWithAnError) {
  struct Row {
    const char *name;
    const char *file;
    // Receives the full path of the file and puts it into the bad state before the host starts.
    std::function<void(const QString &path)> breakIt;
    const char *reason;
    const char *advice;
  };
  const auto writeGarbage = [](const QString &path) {
    QFile file(path);
    // ASSERT_TRUE leaves only this lambda, so the test itself goes on after a failure here.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, '\x5a'));
  };
  const Row rows[] = {
      {"brokenPreferences", "preferences.json",
       [](const QString &path) {
         QFile file(path);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         file.write("{ not json");
       },
       "файл повреждён", "Переименуйте"},
      {"databaseIsADirectory", "mail.db", [](const QString &path) { ASSERT_TRUE(QDir().mkpath(path)); },
       "на месте файла лежит папка", "Уберите"},
      {"databaseIsNotADatabase", "mail.db", writeGarbage, "файл повреждён или это не база писем", "Переименуйте"},
  };
  // Every row gets a new home, so one row's damage cannot affect another. A failed ASSERT in this
  // body ends the whole test, while a failed EXPECT lets the later rows run.
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString supportDir = home.filePath(QStringLiteral("data/Olvik"));
    // The host has not run in this home yet, so the directory must be made here before a broken
    // file can be placed in it.
    ASSERT_TRUE(QDir().mkpath(supportDir));
    const QString broken = supportDir + QLatin1Char('/') + QLatin1String(row.file);
    row.breakIt(broken);
    const QString grab = home.filePath(QStringLiteral("failure.png"));

    QProcess host;
    host.setProcessEnvironment(privateHome(home, grab));
    host.start(QStringLiteral(OLVIK_E2E_HOST_EXECUTABLE), {});
    // This also waits for the process to start, and returns false if it never does.
    ASSERT_TRUE(host.waitForFinished(60000));
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    // Together with the normal exit above, this tells a reported failure from a crash.
    EXPECT_NE(host.exitCode(), 0);
    // Reading empties the buffer, so the text is kept for all the checks below.
    const QString said = QString::fromUtf8(host.readAllStandardError());
    EXPECT_TRUE(said.contains(broken)) << "the file is not named: " << said.toStdString();
    EXPECT_TRUE(said.contains(QString::fromUtf8(row.reason))) << said.toStdString();
    EXPECT_TRUE(said.contains(QString::fromUtf8(row.advice))) << said.toStdString();
    for (const char *english : {"unable to open", "not a database"})
      EXPECT_FALSE(said.contains(QLatin1String(english), Qt::CaseInsensitive))
          << "the engine's English reached the user: " << said.toStdString();
    // On this path the grab variable yields a picture of the failure window instead of the main
    // one.
    const QImage window(grab);
    EXPECT_FALSE(window.isNull()) << "the failure window was not drawn";
  }
}

} // namespace
