#include "features/accounts/data/keychain_secure_store.h"

#include "shared/domain/mail_error_text.h"
#include "shared/domain/secure_store_error.h"
#include "support/coro_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace olvik {
namespace {

using test::await;

// The stores under test run in a child process of this test binary, inside a
// private D-Bus session, so nothing touches the keyring of whoever runs the tests.
// The parent prepares a throw-away home for it and checks what it left behind.

const QString kSecret = QStringLiteral("пароль: \"секрет\" 🔑 s3cr3t-value");

// No item of the store may ever land in a plain file under the child's home.
void expectNoPlaintextUnder(const QString &home) {
  QDirIterator files(home, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    QFile file(files.next());
    if (file.fileName().contains(QLatin1String("/keyrings/"))) continue; // the keyring's own encrypted files
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains("s3cr3t-value")) << file.fileName().toStdString();
    EXPECT_FALSE(bytes.contains("ru.nurel.olvik.test")) << file.fileName().toStdString();
  }
}

TEST(KeychainSecureStoreChild, DISABLED_keepsItemsInTheSecretService) {
  KeychainSecureStore store(QStringLiteral("ru.nurel.olvik.test"));
  const QString key = QStringLiteral("account_secret.3f1c0f4e");
  EXPECT_EQ(await(store.read(key)), std::nullopt);
  await(store.write(key, kSecret));
  await(store.write(QStringLiteral("relay.secret"), QStringLiteral("other")));
  EXPECT_EQ(await(store.read(key)), kSecret);
  await(store.write(key, QStringLiteral("{\"type\":\"password\",\"password\":\"new\"}")));
  EXPECT_EQ(await(store.read(key)), QStringLiteral("{\"type\":\"password\",\"password\":\"new\"}"));
  await(store.remove(key));
  EXPECT_EQ(await(store.read(key)), std::nullopt);
  EXPECT_NO_THROW(await(store.remove(key))); // removing what is not there succeeds
  EXPECT_EQ(await(store.read(QStringLiteral("relay.secret"))), QStringLiteral("other"));
  // Another service name sees nothing of ours.
  EXPECT_EQ(await(KeychainSecureStore(QStringLiteral("ru.nurel.other")).read(QStringLiteral("relay.secret"))),
            std::nullopt);
  await(store.write(QStringLiteral("agent.token"), kSecret)); // left for the parent's plaintext check
}

TEST(KeychainSecureStoreChild, DISABLED_failsWhenNoKeyringAnswers) {
  KeychainSecureStore store(QStringLiteral("ru.nurel.olvik.test"));
  const auto expectClearFailure = [](auto &&operation, const char *what) {
    try {
      await(operation());
      ADD_FAILURE() << what << ": no failure";
    } catch (const SecureStoreError &e) {
      const QString message = QString::fromUtf8(e.what());
      EXPECT_TRUE(message.startsWith(QStringLiteral("Не удалось "))) << what << ": " << e.what();
      EXPECT_FALSE(message.contains(QLatin1String("s3cr3t"))) << e.what();
      EXPECT_TRUE(describeMailError(e).startsWith(QStringLiteral("Системное хранилище паролей"))) << what;
    }
  };
  const QString key = QStringLiteral("agent.token");
  expectClearFailure([&] { return store.write(key, kSecret); }, "write");
  expectClearFailure([&] { return store.read(key); }, "read");
  expectClearFailure([&] { return store.remove(key); }, "remove");
}

class KeychainSecureStoreTest : public ::testing::Test {
protected:
  // Runs one child test with HOME and the XDG directories inside m_home. With a
  // keyring, the child runs in a new D-Bus session whose Secret Service is a
  // gnome-keyring-daemon unlocked with a test password; without one, its
  // session bus address leads nowhere.
  void runChild(const QString &test, bool withKeyring) {
    for (const char *dir : {"config", "data", "cache", "run"}) ASSERT_TRUE(QDir(m_home.path()).mkpath(dir));
    QFile::setPermissions(m_home.filePath("run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", m_home.path());
    env.insert("XDG_CONFIG_HOME", m_home.filePath("config"));
    env.insert("XDG_DATA_HOME", m_home.filePath("data"));
    env.insert("XDG_CACHE_HOME", m_home.filePath("cache"));
    env.insert("XDG_RUNTIME_DIR", m_home.filePath("run"));
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");

    const QStringList childArgs{QCoreApplication::applicationFilePath(),
                                "--gtest_filter=KeychainSecureStoreChild.DISABLED_" + test,
                                "--gtest_also_run_disabled_tests"};
    QProcess child;
    if (withKeyring) {
      const QString dbusRunSession = QStandardPaths::findExecutable("dbus-run-session");
      const QString keyringDaemon = QStandardPaths::findExecutable("gnome-keyring-daemon");
      ASSERT_FALSE(dbusRunSession.isEmpty()) << "dbus-run-session is missing (package dbus): run scripts/setup";
      ASSERT_FALSE(keyringDaemon.isEmpty()) << "gnome-keyring-daemon is missing (package gnome-keyring)";
      env.insert("OLVIK_KEYRING_DAEMON", keyringDaemon);
      child.setProgram(dbusRunSession);
      child.setArguments(QStringList{"--", "sh", "-c",
                                     "printf 'test-login-password' | \"$OLVIK_KEYRING_DAEMON\" --unlock "
                                     "--components=secrets >/dev/null && exec \"$@\"",
                                     "sh"} +
                         childArgs);
    } else {
      env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_home.filePath("run/no-bus"));
      child.setProgram(childArgs.first());
      child.setArguments(childArgs.mid(1));
    }
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start();
    ASSERT_TRUE(child.waitForFinished(60'000)) << "the child did not finish";
    const QByteArray output = child.readAll();
    ASSERT_EQ(child.exitCode(), 0) << output.constData();
    ASSERT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
  }

  QTemporaryDir m_home;
};

TEST_F(KeychainSecureStoreTest, keepsItemsInARealSecretService) {
  runChild("keepsItemsInTheSecretService", true);
  expectNoPlaintextUnder(m_home.path());
}

TEST_F(KeychainSecureStoreTest, failsClearlyAndWritesNoPlaintextWhenNoKeyringAnswers) {
  runChild("failsWhenNoKeyringAnswers", false);
  expectNoPlaintextUnder(m_home.path());
}

} // namespace
} // namespace olvik
