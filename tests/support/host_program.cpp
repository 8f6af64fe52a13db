/*
 * Starts the program as a child of dbus-run-session in a temporary home and drives it over its
 * standard streams. Commands go to stdin as one JSON object per line, and answers come back on
 * stdout as marked lines that carry the command's id. Seeds, environment and arguments are
 * collected first and take effect in start(), which returns once the driver answers. eval(),
 * waitFor(), grab() and the input methods all go through request(), which blocks until the answer,
 * the deadline or the program's end. quit(), endSession() and signal() wait for the exit, after
 * which start() can run again on the same profile.
 */
#include "host_program.h"

#include "support/test_servers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

namespace olvik::test {

namespace {

// Other output of the program shares stdout with the answers; request() drops lines that do not
// begin with this.
constexpr QByteArrayView kReplyMarker = "@@olvik-e2e ";

// QJsonDocument takes only an array or object at the top level, so the value is wrapped in
// brackets and taken out again: true is parsed as [true].
QJsonValue fromJson(const json::Json &value) {
  return QJsonDocument::fromJson(QByteArray::fromStdString("[" + value.dump() + "]")).array().at(0);
}

// Follows JavaScript's rules, so that waitFor() accepts what an if would: 0, an empty string, null
// and undefined are false, while an empty array or object is true.
bool truthy(const QJsonValue &value) {
  switch (value.type()) {
  case QJsonValue::Bool: return value.toBool();
  case QJsonValue::Double: return value.toDouble() != 0;
  case QJsonValue::String: return !value.toString().isEmpty();
  case QJsonValue::Array:
  case QJsonValue::Object: return true;
  default: return false;
  }
}

// Wrapped in an array for the same reason as in fromJson(), but the brackets stay: 3 is shown as
// [3].
QString show(const QJsonValue &value) {
  return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
}

} // namespace

// The four folders become the XDG directories that start() puts into the environment.
HostProgram::HostProgram() {
  EXPECT_TRUE(m_home.isValid());
  for (const char *dir : {"config", "data", "cache", "run"}) QDir(m_home.path()).mkpath(QString::fromLatin1(dir));
  // The XDG specification requires the runtime directory to be accessible to its owner alone.
  QFile::setPermissions(m_home.filePath(QStringLiteral("run")),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Waits for the process to end before the members go; m_home is declared first and so removed
// last.
HostProgram::~HostProgram() {
  if (running()) {
    m_process->kill();
    m_process->waitForFinished(10'000);
  }
}

// The shell command in start() writes this file without a trailing newline, so its whole content
// is the address.
QString HostProgram::busAddress() const {
  QFile file(m_home.filePath(QStringLiteral("run/bus-address")));
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString HostProgram::dataDir() const { return m_home.filePath(QStringLiteral("data/Olvik")); }

// Only collects; start() writes the seed file. A null secret leaves the account without an entry
// under "secrets".
void HostProgram::seedAccount(const EmailAccount &account, const AccountSecretPtr &secret) {
  m_seedAccounts.append(fromJson(account.toJson()));
  if (secret) m_seedSecrets.insert(account.id, fromJson(secret->toJson()));
}

bool HostProgram::start() {
  const TestServers &servers = TestServers::get();
  // Returns without adding a test failure here, unlike the checks below.
  if (servers.caFile.isEmpty()) return false;
  const QString dbusRunSession = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
  const QString keyringDaemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
  if (dbusRunSession.isEmpty() || keyringDaemon.isEmpty()) {
    ADD_FAILURE() << "dbus-run-session or gnome-keyring-daemon is missing: run scripts/setup";
    return false;
  }

  // Starts from the test's own environment, so PATH and the like carry over, and then replaces
  // what would lead to the user's real profile.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), m_home.path());
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
  env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("run")));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
  env.insert(QStringLiteral("OLVIK_E2E_CA_FILE"), servers.caFile);
  env.insert(QStringLiteral("OLVIK_KEYRING_DAEMON"), keyringDaemon);
  // Without these the program cannot find the developer's desktop or session bus. dbus-run-session
  // sets a new bus address for its child.
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
  env.remove(QStringLiteral("OLVIK_GRAB_FIRST_FRAME"));
  // Flags and keychain entries are written only along with an account; without one they stay
  // collected for a later start.
  if (!m_seedAccounts.isEmpty()) {
    const QString seed = m_home.filePath(QStringLiteral("seed.json"));
    QFile file(seed);
    if (!file.open(QIODevice::WriteOnly)) {
      ADD_FAILURE() << "cannot write " << seed.toStdString();
      return false;
    }
    // Narrowed before anything is written, since the file will hold the account secrets.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The file closes at the end of this block, before the process starts, so the program finds it
    // complete.
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("accounts"), m_seedAccounts},
                                         {QStringLiteral("secrets"), m_seedSecrets},
                                         {QStringLiteral("flags"), m_seedFlags},
                                         {QStringLiteral("keychain"), m_seedKeychain}})
                   .toJson(QJsonDocument::Compact));
    env.insert(QStringLiteral("OLVIK_E2E_SEED"), seed);
    // Emptied so that a restart does not seed again over what the program has since saved in its
    // profile.
    m_seedAccounts = {};
    m_seedSecrets = {};
    m_seedFlags = {};
    m_seedKeychain = {};
  }

  m_process = std::make_unique<QProcess>();
  // Applied last, so a test's value wins over the defaults above, the offscreen platform included.
  // The map is not emptied, so the values hold for later starts too.
  for (auto it = m_environment.cbegin(); it != m_environment.cend(); ++it) env.insert(it.key(), it.value());
  m_process->setProcessEnvironment(env);
  m_launchEnvironment = env;
  // launchAgain() uses this copy; the second launch must not be handed the seed.
  m_launchEnvironment.remove(QStringLiteral("OLVIK_E2E_SEED"));
  // In the script below, "$@" is the executable with its arguments, and the extra "sh" only fills
  // $0. The steps are joined by &&, so the program does not start if the keyring fails to unlock;
  // a notification daemon that is not up within 30 seconds ends the script with 97. The final exec
  // puts the program in the shell's place as a direct child of dbus-run-session, which
  // programPid() relies on.
  m_process->setProgram(dbusRunSession);
  // The keyring lives in the profile, so a second start finds its secrets again.
  // The bus address goes into the profile for the test to reach the daemon.
  m_process->setArguments(
      QStringList{QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                  QStringLiteral("printf 'e2e-login-password' | \"$OLVIK_KEYRING_DAEMON\" --unlock "
                                 "--components=secrets >/dev/null && "
                                 "printf '%s' \"$DBUS_SESSION_BUS_ADDRESS\" > \"$XDG_RUNTIME_DIR/bus-address\" && "
                                 "if [ -n \"$OLVIK_E2E_NOTIFICATION_DAEMON\" ]; then "
                                 "/usr/bin/python3 -m dbusmock --template notification_daemon >/dev/null 2>&1 & "
                                 "gdbus wait --session --timeout 30 org.freedesktop.Notifications || exit 97; fi && "
                                 "exec \"$@\""),
                  QStringLiteral("sh"), QStringLiteral(OLVIK_E2E_HOST_EXECUTABLE)} +
      m_arguments);
  // Drops what an earlier run left unread, perhaps half a line. m_errors is kept, so errors()
  // covers all runs.
  m_output.clear();
  m_process->start();
  // Covers only the launch of dbus-run-session. The keyring and the program come up within the 60
  // seconds of the waitFor() below.
  if (!m_process->waitForStarted(10'000)) {
    ADD_FAILURE() << "the program did not start";
    return false;
  }
  // The driver answers once the root view is up.
  return waitFor(QStringLiteral("typeof Router !== 'undefined' && Router.location !== ''"), 60'000);
}

// Sends one command and waits for its answer. `error` must not be null; it is written only on
// failure, so callers pass it empty and take an empty text as success.
QJsonValue HostProgram::request(QJsonObject command, int timeoutMs, QString *error) {
  if (!running()) {
    *error = QStringLiteral("the program is not running. Its errors:\n") + errors();
    return QJsonValue::Undefined;
  }
  // Ids go on rising across restarts. If command 4 times out and its answer arrives while 5 is
  // waiting, the id check below skips it.
  const int id = m_nextId++;
  command.insert(QStringLiteral("id"), id);
  m_process->write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
  const QDeadlineTimer deadline(timeoutMs);
  while (true) {
    qsizetype end = 0;
    // Takes only complete lines; a partial one stays in m_output until the next read brings the
    // rest.
    while ((end = m_output.indexOf('\n')) >= 0) {
      const QByteArray line = m_output.left(end);
      m_output.remove(0, end + 1);
      if (!line.startsWith(kReplyMarker)) continue;
      const QJsonObject answer = QJsonDocument::fromJson(line.mid(kReplyMarker.size())).object();
      if (answer.value(QStringLiteral("id")).toInt() != id) continue;
      // An answer without a "value" gives undefined with no error, which input() tells apart from
      // a failure.
      if (answer.value(QStringLiteral("ok")).toBool()) return answer.value(QStringLiteral("value"));
      *error = answer.value(QStringLiteral("error")).toString();
      return QJsonValue::Undefined;
    }
    // Checked after the buffered lines, so an answer that came in with the last read still counts
    // even if time is up or the program has ended.
    if (deadline.hasExpired() || !running()) break;
    m_process->waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    m_output += m_process->readAllStandardOutput();
    m_errors += m_process->readAllStandardError();
  }
  // Collects the last of stderr before the message below quotes it.
  m_errors += m_process->readAllStandardError();
  *error =
      running() ? QStringLiteral("no answer in time") : QStringLiteral("the program ended. Its errors:\n") + errors();
  return QJsonValue::Undefined;
}

// An undefined result is not a failure in itself; only an error text is.
QJsonValue HostProgram::eval(const QString &js, int timeoutMs) {
  QString error;
  const QJsonValue value =
      request({{QStringLiteral("op"), QStringLiteral("eval")}, {QStringLiteral("js"), js}}, timeoutMs, &error);
  if (!error.isEmpty()) ADD_FAILURE() << "eval(" << js.toStdString() << "): " << error.toStdString();
  return value;
}

// Adds no test failure, so a test can expect an error.
QString HostProgram::evalError(const QString &js, int timeoutMs) {
  QString error;
  request({{QStringLiteral("op"), QStringLiteral("eval")}, {QStringLiteral("js"), js}}, timeoutMs, &error);
  return error;
}

bool HostProgram::waitFor(const QString &js, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  QJsonValue last;
  QString error;
  while (true) {
    // request() leaves the text alone on success, so an error from an earlier round would hide a
    // later true value.
    error.clear();
    // Each try gets at least a second: with 100 ms left it may still take 1000, so the wait can
    // run past timeoutMs. An error does not end the polling, since the expression may name
    // something that does not exist yet.
    last = request({{QStringLiteral("op"), QStringLiteral("eval")}, {QStringLiteral("js"), js}},
                   static_cast<int>(std::max<qint64>(1000, deadline.remainingTime())), &error);
    if (error.isEmpty() && truthy(last)) return true;
    // Gives up early when the program has ended, as no later try could succeed.
    if (deadline.hasExpired() || !running()) break;
    QThread::msleep(50);
  }
  ADD_FAILURE() << "waited " << timeoutMs << " ms for " << js.toStdString()
                << "; last: " << (error.isEmpty() ? show(last) : error).toStdString();
  return false;
}

bool HostProgram::grab(const QString &pngPath) {
  QString error;
  request({{QStringLiteral("op"), QStringLiteral("grab")}, {QStringLiteral("file"), pngPath}}, 15'000, &error);
  if (!error.isEmpty()) ADD_FAILURE() << "grab: " << error.toStdString();
  return error.isEmpty();
}

QJsonValue HostProgram::input(QJsonObject command, int timeoutMs) {
  QString error;
  const QJsonValue value = request(command, timeoutMs, &error);
  if (!error.isEmpty())
    ADD_FAILURE() << command.value(QStringLiteral("op")).toString().toStdString() << ": " << error.toStdString();
  // A command that succeeds without a value gives true, so for callers undefined means failure and
  // nothing else.
  return error.isEmpty() && value.isUndefined() ? QJsonValue(true) : value;
}

// The modifiers are sent only when given. As in the other shorthands, the result says whether the
// driver accepted the command, not what the click brought about.
bool HostProgram::click(const QString &objectName, const QString &modifiers) {
  QJsonObject command{{QStringLiteral("op"), QStringLiteral("click")}, {QStringLiteral("objectName"), objectName}};
  if (!modifiers.isEmpty()) command.insert(QStringLiteral("modifiers"), modifiers);
  return !input(command).isUndefined();
}

bool HostProgram::clickAt(double x, double y) {
  return !input({{QStringLiteral("op"), QStringLiteral("click")}, {QStringLiteral("x"), x}, {QStringLiteral("y"), y}})
              .isUndefined();
}

bool HostProgram::pressKey(const QString &key) {
  return !input({{QStringLiteral("op"), QStringLiteral("key")}, {QStringLiteral("key"), key}}).isUndefined();
}

bool HostProgram::typeText(const QString &text) {
  return !input({{QStringLiteral("op"), QStringLiteral("type")}, {QStringLiteral("text"), text}}).isUndefined();
}

bool HostProgram::wheel(const QString &objectName, int angleY) {
  return !input({{QStringLiteral("op"), QStringLiteral("wheel")},
                 {QStringLiteral("objectName"), objectName},
                 {QStringLiteral("angleY"), angleY}})
              .isUndefined();
}

// After a failure the object is empty, so its fields read as undefined.
QJsonObject HostProgram::geometry(const QString &objectName) {
  return input({{QStringLiteral("op"), QStringLiteral("geometry")}, {QStringLiteral("objectName"), objectName}})
      .toObject();
}

int HostProgram::launchAgain(const QStringList &arguments, int timeoutMs) {
  if (m_launchEnvironment.isEmpty()) {
    ADD_FAILURE() << "launchAgain() before start()";
    return -1;
  }
  // Outside the first one's D-Bus session: a launch that hands over never
  // reaches the keyring, and one that wrongly starts in full fails there.
  QProcess second;
  // The environment holds the same home and runtime directory as the running program, but no D-Bus
  // address.
  second.setProcessEnvironment(m_launchEnvironment);
  second.start(QStringLiteral(OLVIK_E2E_HOST_EXECUTABLE), arguments);
  if (!second.waitForStarted(10'000)) {
    ADD_FAILURE() << "the second launch did not start";
    return -1;
  }
  // Its stdin stays open: a second instance that wrongly started in full
  // keeps running with its driver and fails the wait below.
  if (!second.waitForFinished(timeoutMs)) {
    ADD_FAILURE() << "the second launch did not end within " << timeoutMs << " ms";
    second.kill();
    // Waits for the killed process to be gone before its QProcess is destroyed.
    second.waitForFinished(10'000);
    return -1;
  }
  m_errors += second.readAllStandardError();
  // After a crash exitCode() means nothing, so the exit status is checked first.
  return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
}

// Looks through /proc for a child of the session process that runs the program's executable.
// m_process must be set; the callers check running() first.
qint64 HostProgram::programPid() const {
  // dbus-run-session starts two children, its bus and (through sh's exec) the program.
  const QString program = QFileInfo(QStringLiteral(OLVIK_E2E_HOST_EXECUTABLE)).canonicalFilePath();
  const qint64 session = m_process->processId();
  for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool numeric = false;
    const qint64 pid = entry.toLongLong(&numeric);
    if (!numeric) continue;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // A process may end between the listing and this line, so one that cannot be read is passed
    // over.
    if (!stat.open(QIODevice::ReadOnly)) continue;
    // "pid (name) state ppid …": the name may hold blanks and parentheses.
    const QByteArray text = stat.readAll();
    // Cuts after the last parenthesis and the blank behind it: "812 (a) b) S 800 812" leaves "S
    // 800 812", so field 0 is the state and field 1 the parent's id, 800.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 2 || fields[1].toLongLong() != session) continue;
    // The parent alone does not decide, as the bus daemon has the same one; the executable does.
    // Both paths are canonical, so symbolic links do not matter.
    if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == program) return pid;
  }
  return 0;
}

int HostProgram::signal(int signalNumber, int timeoutMs) {
  // If the program has already ended, no signal is sent and its earlier exit code is returned; -1
  // means it was not started.
  if (!running()) return m_process ? m_process->exitCode() : -1;
  // The program itself, not the session around it, as a desktop's kill would reach it.
  const qint64 pid = programPid();
  if (pid <= 0) {
    ADD_FAILURE() << "the program's process was not found";
    return -1;
  }
  ::kill(static_cast<pid_t>(pid), signalNumber);
  // Waits for dbus-run-session, which ends after its child.
  if (!m_process->waitForFinished(timeoutMs)) {
    ADD_FAILURE() << "the program did not end within " << timeoutMs << " ms of signal " << signalNumber;
    m_process->kill();
    m_process->waitForFinished(10'000);
    return -1;
  }
  m_errors += m_process->readAllStandardError();
  // dbus-run-session ends with its child's status; a child ended by a signal
  // comes out as a status above 128.
  if (m_process->exitStatus() != QProcess::NormalExit || m_process->exitCode() > 128) return -1;
  // For example, SIGKILL comes out as 128 + 9 = 137 and has given -1 above; a program that handles
  // SIGTERM and exits with 0 gives 0 here.
  return m_process->exitCode();
}

int HostProgram::quit(int timeoutMs) { return leave(QStringLiteral("quit"), timeoutMs); }

int HostProgram::endSession(int timeoutMs) { return leave(QStringLiteral("endSession"), timeoutMs); }

int HostProgram::leave(const QString &op, int timeoutMs) {
  if (!running()) return m_process ? m_process->exitCode() : -1;
  QString error;
  // The error is ignored on purpose: the program may be gone before it answers, and only its exit
  // counts.
  request({{QStringLiteral("op"), op}}, 5'000, &error);
  if (!m_process->waitForFinished(timeoutMs)) {
    ADD_FAILURE() << "the program did not end within " << timeoutMs << " ms of " << op.toStdString();
    m_process->kill();
    m_process->waitForFinished(10'000);
    return -1;
  }
  m_errors += m_process->readAllStandardError();
  return m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
}

} // namespace olvik::test
