#include "app/single_instance.h"

#include "features/accounts/data/relay_oauth_sign_in.h"

#include <QCoroLocalSocket>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace olvik {

namespace {

const QByteArray kAccepted = "ok\n";
const QByteArray kRejected = "rejected\n";
// No URL has a line without a colon: this one asks only for the window.
const QByteArray kShowWindow = "show-window";

bool isRegisteredScheme(const QString &scheme) {
  return scheme.compare(QLatin1String(RelayOAuth::callbackScheme), Qt::CaseInsensitive) == 0 ||
         scheme.compare(u"mailto", Qt::CaseInsensitive) == 0;
}

// Whether the process at the other end of the socket runs as this user.
bool peerIsThisUser(qintptr descriptor) {
#if defined(Q_OS_LINUX)
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  return credentials.uid == ::getuid();
#else
  uid_t uid = 0;
  gid_t gid = 0;
  if (::getpeereid(int(descriptor), &uid, &gid) != 0) return false;
  return uid == ::getuid();
#endif
}

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent), m_socketPath(std::move(socketPath)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath() {
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) return {};
  const QFileInfo info(dir);
  const auto othersMay =
      QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
  if (!info.isDir() || info.isSymLink() || info.ownerId() != ::getuid() || (info.permissions() & othersMay)) return {};
  // One instance per profile: another data folder (another XDG_DATA_HOME) is
  // another profile with its own instance.
  const QString profile = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  const QByteArray digest = QCryptographicHash::hash(profile.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  return QDir(dir).filePath(QStringLiteral("olvik-") + QString::fromLatin1(digest));
}

QStringList SingleInstance::callbackArguments(const QStringList &arguments) {
  QStringList urls;
  for (const QString &argument : arguments) {
    const qsizetype colon = argument.indexOf(u':');
    if (colon <= 0 || !isRegisteredScheme(argument.left(colon))) continue;
    // A desktop may pass the link as typed (Cyrillic, blanks); it travels
    // percent-encoded, as the listener takes only printable ASCII.
    const QUrl url(argument, QUrl::TolerantMode);
    urls.append(url.isValid() ? url.toString(QUrl::FullyEncoded) : argument);
  }
  return urls;
}

std::optional<QUrl> SingleInstance::callbackUrl(const QByteArray &text) {
  if (text.isEmpty() || text.size() > kMaxUrlBytes) return std::nullopt;
  // Printable ASCII only: a URL's other characters travel percent-encoded.
  for (const char c : text)
    if (c <= 0x20 || c >= 0x7f) return std::nullopt;
  const QUrl url(QString::fromLatin1(text), QUrl::StrictMode);
  if (!url.isValid() || !isRegisteredScheme(url.scheme())) return std::nullopt;
  return url;
}

QCoro::Task<SingleInstance::Forwarded> SingleInstance::forward(QString url) {
  // One line per connection: a line break would smuggle a second, unchecked text.
  if (url.contains(u'\n') || url.contains(u'\r')) co_return Forwarded::rejected;
  if (m_socketPath.isEmpty()) co_return Forwarded::noInstance;
  co_return co_await send(url.toUtf8());
}

QCoro::Task<SingleInstance::Forwarded> SingleInstance::activate() { return send(kShowWindow); }

QCoro::Task<SingleInstance::Forwarded> SingleInstance::send(QByteArray line) {
  if (m_socketPath.isEmpty()) co_return Forwarded::noInstance;
  QLocalSocket socket;
  socket.connectToServer(m_socketPath, QIODevice::ReadWrite);
  // With no instance running, the socket is missing or refuses at once; that
  // error ends the attempt here, where waiting for "connected" would hold
  // every ordinary start for the whole timeout.
  if (socket.state() == QLocalSocket::UnconnectedState) co_return Forwarded::noInstance;
  const bool connected = co_await qCoro(socket).waitForConnected(kTimeout);
  if (!connected) co_return Forwarded::noInstance;
  socket.write(line + '\n');
  QByteArray answer;
  while (!answer.contains('\n') && answer.size() < 64) {
    const QByteArray chunk = co_await qCoro(socket).read(64, kTimeout);
    if (chunk.isEmpty()) break;
    answer += chunk;
  }
  co_return answer == kAccepted ? Forwarded::accepted : Forwarded::rejected;
}

bool SingleInstance::listen() {
  if (m_socketPath.isEmpty()) return false;
  if (m_server) return true;
  // Qt puts a user-only socket in place by renaming it over whatever is there,
  // so a running instance must be asked first: one that answers keeps its
  // socket, and a socket no one answers is one left behind.
  QLocalSocket probe;
  probe.connectToServer(m_socketPath);
  if (probe.waitForConnected(int(kTimeout.count()))) return false;
  QLocalServer::removeServer(m_socketPath);
  auto server = std::make_unique<QLocalServer>();
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(m_socketPath)) return false;
  connect(server.get(), &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket *socket = m_server->nextPendingConnection()) serve(socket);
  });
  m_server = std::move(server);
  return true;
}

bool SingleInstance::isListening() const { return m_server && m_server->isListening(); }

void SingleInstance::serve(QLocalSocket *socket) {
  connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  // A peer that sends nothing cannot hold the connection.
  QTimer::singleShot(kTimeout, socket, [socket] { socket->abort(); });
  if (!peerIsThisUser(socket->socketDescriptor())) {
    socket->abort();
    return;
  }
  connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
    if (socket->property("olvikAnswered").toBool()) return;
    const qsizetype end = socket->peek(kMaxUrlBytes + 2).indexOf('\n');
    if (end < 0) {
      if (socket->bytesAvailable() <= kMaxUrlBytes) return;
      socket->setProperty("olvikAnswered", true);
      socket->write(kRejected);
      socket->disconnectFromServer();
      return;
    }
    socket->setProperty("olvikAnswered", true);
    QByteArray line = socket->read(end + 1);
    line.chop(1);
    if (line == kShowWindow) {
      socket->write(kAccepted);
      socket->disconnectFromServer();
      Q_EMIT activationRequested();
      return;
    }
    const std::optional<QUrl> url = callbackUrl(line);
    socket->write(url ? kAccepted : kRejected);
    socket->disconnectFromServer();
    if (url) {
      Q_EMIT callbackReceived(*url);
      Q_EMIT activationRequested();
    }
  });
}

} // namespace olvik
