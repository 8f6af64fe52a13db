#pragma once

#include "features/accounts/domain/account_secret.h"
#include "features/accounts/domain/email_account.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace olvik::test {

// The real program, run offscreen for an end-to-end test: a private home (its
// own preferences, database and keyring), its own D-Bus session with an
// unlocked Secret Service, the test servers' CA trusted, and the test driver
// (tests/e2e/host) to talk to. A test drives it through the application's own
// objects with eval(); failures are reported as test failures.
class HostProgram {
public:
  HostProgram();
  ~HostProgram();
  HostProgram(const HostProgram &) = delete;
  HostProgram &operator=(const HostProgram &) = delete;

  // The folder of preferences.json and mail.db.
  QString dataDir() const;
  // The program's home folder ($HOME), where its file dialogs open.
  QString homeDir() const { return m_home.path(); }

  // Stored the way the account manager stores accounts, before start().
  void seedAccount(const EmailAccount &account, const AccountSecretPtr &secret);
  // A boolean preference and a keychain entry the profile starts with (with a seeded account).
  void seedFlag(const QString &key, bool value) { m_seedFlags.insert(key, value); }
  void seedKeychain(const QString &key, const QString &value) { m_seedKeychain.insert(key, value); }

  // An environment variable of the program, for the next start().
  void setEnvironment(const QString &name, const QString &value) { m_environment.insert(name, value); }
  // The command-line arguments of the next start() (a mailto link, say).
  void setArguments(const QStringList &arguments) { m_arguments = arguments; }

  // For the next start(): a notification daemon (python3-dbusmock's
  // notification template) on the program's session bus, up before the
  // program starts.
  void runNotificationDaemon() { setEnvironment(QStringLiteral("OLVIK_E2E_NOTIFICATION_DAEMON"), QStringLiteral("1")); }
  // The address of the running program's session bus (empty before start()).
  QString busAddress() const;

  // Starts the program (again, after quit(), with the same profile). False
  // when it did not come up with its driver answering.
  bool start();
  bool running() const { return m_process && m_process->state() != QProcess::NotRunning; }
  // The program's own process id (not its D-Bus session's); 0 when it is not running.
  qint64 pid() const { return running() ? programPid() : 0; }

  // Evaluates `js` in the root view's QML context; every application singleton
  // is in scope, and `driver.find(objectName)`. An error fails the test and
  // gives an undefined value.
  QJsonValue eval(const QString &js, int timeoutMs = 15'000);
  // The error `js` gives, or an empty text when it gives a value.
  QString evalError(const QString &js, int timeoutMs = 15'000);
  // Polls `js` until it is truthy; false (with the last value in the failure
  // message) when the time is up.
  bool waitFor(const QString &js, int timeoutMs);
  bool grab(const QString &pngPath);

  // Real input delivered to the window at a position, as a user's would be: the
  // item on top there receives it. `input` sends one of the driver's input
  // commands (test_driver.h: click, drag, wheel, key, type, geometry) and gives
  // its value; a failure fails the test. The rest are shorthands.
  QJsonValue input(QJsonObject command, int timeoutMs = 15'000);
  bool click(const QString &objectName, const QString &modifiers = {});
  bool clickAt(double x, double y);
  bool pressKey(const QString &key);
  bool typeText(const QString &text);
  bool wheel(const QString &objectName, int angleY);
  // The item's rectangle in window coordinates, and whether it is visible.
  QJsonObject geometry(const QString &objectName);

  // Launches the program a second time, as the desktop does for a link, in
  // the same profile as the running one, and waits for it to end; its exit
  // code, or -1 when it crashed or did not end within timeoutMs.
  int launchAgain(const QStringList &arguments, int timeoutMs = 30'000);

  // Sends a signal to the program (SIGTERM, SIGKILL, …) and waits up to
  // timeoutMs for it to end; the exit code, or -1 for a crash or kill.
  int signal(int signalNumber, int timeoutMs = 30'000);
  // Leaves as the user does (the window closes) and waits for the exit; the
  // exit status, or -1 when the program had to be killed.
  int quit(int timeoutMs = 30'000);
  // Ends the desktop session around the program: the session manager asks it
  // to commit its data, as at a logout; waits for the exit like quit().
  int endSession(int timeoutMs = 30'000);

  // What the program wrote to stderr so far.
  QString errors() const { return QString::fromUtf8(m_errors); }

private:
  QJsonValue request(QJsonObject command, int timeoutMs, QString *error);
  // Sends a driver command that ends the program (quit, endSession) and waits for the exit.
  int leave(const QString &op, int timeoutMs);
  // The program's own process id under dbus-run-session; 0 when not found.
  qint64 programPid() const;

  QTemporaryDir m_home;
  std::unique_ptr<QProcess> m_process;
  QByteArray m_output;
  QByteArray m_errors;
  int m_nextId = 1;
  QJsonArray m_seedAccounts;
  QJsonObject m_seedSecrets;
  QJsonObject m_seedFlags;
  QJsonObject m_seedKeychain;
  QMap<QString, QString> m_environment;
  QStringList m_arguments;
  QProcessEnvironment m_launchEnvironment;
};

// A text as a JavaScript string literal for eval(); for texts without quotes.
inline QString quoted(const QString &text) { return u'\'' + text + u'\''; }

} // namespace olvik::test
