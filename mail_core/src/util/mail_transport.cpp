/*
 * Carries bytes between a protocol client, the peer, and a socket or other device. Arriving bytes
 * go to the peer's received callback, while coroutines wait on one shared waiter that connection
 * events and failures wake. Failures end in fail(), which keeps the first error, cuts the device
 * off and wakes the waiter, so the next ensureUsable() throws that error. open() or attach() must
 * come before any writing or waiting.
 */
#include "util/mail_transport.h"

#include "util/detached.h"

#include <QAbstractSocket>
#include <QSslSocket>
#include <QStringList>

namespace olvik {

MailTransport::MailTransport(Peer peer)
    : m_peer(std::move(peer)), m_trace(*m_peer.category, m_peer.syntax), m_waiter(m_peer.context) {}

MailTransport::~MailTransport() {
  // Signals are cut before the abort, so none of them calls back into an object being destroyed.
  // An attached device is not owned here and is only disconnected.
  if (m_device) m_device->disconnect(m_peer.context);
  if (m_socket) {
    m_socket->disconnect(m_peer.context);
    m_socket->abort();
  }
}

void MailTransport::open(const QString &host, quint16 port, TransportSecurity security, QSslConfiguration ssl,
                         QString peerVerifyName) {
  // The certificate is checked against this name, which may differ from the host connected to.
  if (peerVerifyName.isEmpty()) peerVerifyName = host;
  ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
  m_socket = std::make_unique<QSslSocket>();
  m_socket->setSslConfiguration(ssl);
  m_socket->setPeerVerifyName(peerVerifyName);
  // The errors are noted but not ignored, so the handshake still fails; abandon() uses the text to
  // name the cause.
  QObject::connect(m_socket.get(), &QSslSocket::sslErrors, m_peer.context, [this](const QList<QSslError> &errors) {
    QStringList texts;
    for (const QSslError &e : errors) texts.append(e.errorString());
    m_sslProblems = texts.join(QStringLiteral("; "));
  });
  QObject::connect(m_socket.get(), &QSslSocket::encrypted, m_peer.context, [this] { m_waiter.wake(); });
  QObject::connect(m_socket.get(), &QAbstractSocket::connected, m_peer.context, [this] { m_waiter.wake(); });
  m_connecting = true;
  hook(m_socket.get());
  const bool tls = security == TransportSecurity::Tls;
  m_trace.note(QStringLiteral("connecting to %1:%2 (%3)").arg(host).arg(port).arg(tls ? "TLS" : "STARTTLS"));
  if (tls) {
    m_socket->connectToHostEncrypted(host, port, peerVerifyName);
  } else {
    m_socket->connectToHost(host, port);
  }
}

void MailTransport::attach(QIODevice *device) {
  m_connecting = true;
  hook(device);
  // Bytes that arrived before the hook may raise no new readyRead, so they are read now.
  if (device->bytesAvailable() > 0) readAvailable();
}

void MailTransport::hook(QIODevice *device) {
  m_device = device;
  QObject::connect(device, &QIODevice::readyRead, m_peer.context, [this] { readAvailable(); });
  if (auto *socket = qobject_cast<QAbstractSocket *>(device)) {
    QObject::connect(socket, &QAbstractSocket::disconnected, m_peer.context, [this] { onClosed(); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, m_peer.context,
                     [this, socket](QAbstractSocket::SocketError error) {
                       if (error == QAbstractSocket::RemoteHostClosedError) return; // disconnected() follows
                       const QString reason = socket->errorString();
                       // The same socket error means a failed attempt while connecting and a lost
                       // connection afterwards; only the second asks for the lost callback.
                       if (m_connecting) {
                         fail(m_peer.connectError(
                             QStringLiteral("Не удалось подключиться к серверу %1: %2").arg(m_peer.protocol, reason),
                             connectFailureOf(error)));
                       } else {
                         fail(m_peer.connectionLost(
                                  QStringLiteral("Соединение с сервером %1 потеряно: %2").arg(m_peer.protocol, reason)),
                              true);
                       }
                     });
  } else {
    QObject::connect(device, &QIODevice::readChannelFinished, m_peer.context, [this] { onClosed(); });
    QObject::connect(device, &QIODevice::aboutToClose, m_peer.context, [this] { onClosed(); });
  }
}

void MailTransport::readAvailable() {
  if (!m_device) return;
  const QByteArray bytes = m_device->readAll();
  m_trace.received(bytes);
  m_peer.received(bytes);
}

void MailTransport::onClosed() {
  // Whatever is still buffered is read first: a goodbye before the close matters.
  const QPointer<QObject> alive(m_peer.context);
  if (m_device && m_device->bytesAvailable() > 0) readAvailable();
  // The peer's received callback may have destroyed the context or closed the transport, so both
  // are checked before going on.
  if (!alive || !m_device) return;
  fail(m_peer.connectionLost(QStringLiteral("Соединение с сервером %1 потеряно").arg(m_peer.protocol)), !m_connecting);
}

void MailTransport::fail(std::exception_ptr error, bool lost) {
  // Later errors are often only consequences of the first, so the first one stays.
  if (!m_failure) {
    m_failure = error;
    if (m_trace.isOn()) m_trace.note(QStringLiteral("closed: %1").arg(failureText(error)));
  }
  // Disconnecting first keeps the abort's own signals from coming back through onClosed().
  if (m_device) m_device->disconnect(m_peer.context);
  if (m_socket) {
    m_socket->disconnect(m_peer.context);
    m_socket->abort();
  }
  // From here on write() and sendLine() drop their input silently.
  m_device = nullptr;
  m_waiter.wake();
  if (lost && !m_lostSignalled) {
    m_lostSignalled = true;
    if (m_peer.lost) m_peer.lost();
  }
}

void MailTransport::close() {
  if (!m_device && !m_socket) return;
  fail(m_peer.connectionLost(QStringLiteral("Соединение с сервером %1 закрыто").arg(m_peer.protocol)));
}

std::exception_ptr MailTransport::abandon(std::exception_ptr error) {
  m_connecting = false;
  // A rejected certificate can reach fail() first as a general handshake error, so the stored
  // failure is replaced by one that lists the certificate problems.
  if (!m_sslProblems.isEmpty()) {
    error = m_peer.connectError(
        QStringLiteral("Сертификат сервера %1 не прошёл проверку: %2").arg(m_peer.protocol, m_sslProblems),
        ConnectFailure::tls);
    // Calls made later report the same.
    m_failure = error;
  }
  close();
  return error;
}

void MailTransport::ensureUsable() const {
  if (m_failure) std::rethrow_exception(m_failure);
  if (!m_device)
    std::rethrow_exception(m_peer.connectionLost(QStringLiteral("Нет соединения с сервером %1").arg(m_peer.protocol)));
}

void MailTransport::write(QByteArrayView bytes) {
  if (!m_device) return;
  m_device->write(bytes.data(), bytes.size());
  // The socket would send only when the event loop next turns; a caller that
  // goes on working until then (parsing the previous answer, say) would hold
  // the command back for no reason.
  if (m_socket && m_device == m_socket.get()) m_socket->flush();
}

void MailTransport::sendLine(QByteArrayView line, QByteArrayView shown) {
  if (!m_device) return;
  // The trace gets shown instead of line, so a caller can mask a password.
  m_trace.sent(shown);
  QByteArray bytes;
  bytes.reserve(line.size() + 2);
  bytes.append(line).append("\r\n");
  write(bytes);
}

QCoro::Task<> MailTransport::waitForProgress(std::chrono::milliseconds limit, ErrorFactory onSilence, bool lost) {
  ensureUsable();
  const bool woke = co_await m_waiter.wait(limit);
  // The timeout is only recorded here; the next ensureUsable() throws it.
  if (!woke) fail(onSilence(), lost);
}

QCoro::Task<> MailTransport::waitUntil(std::function<bool()> ready, std::chrono::milliseconds limit,
                                       ErrorFactory onSilence, bool lost) {
  // The limit covers each wait, not the total: with 30 s and wake-ups at 20 s and 40 s, silence is
  // declared at 70 s. A condition already met returns even after a failure, while one still unmet
  // after a timeout throws on the next round.
  while (!ready()) {
    auto waiting = waitForProgress(limit, onSilence, lost);
    co_await waiting;
  }
}

QCoro::Task<> MailTransport::waitForEncryption(std::chrono::milliseconds limit, QString timeoutMessage) {
  // Running out of time counts as a failed connection attempt, not a lost connection.
  auto waiting =
      waitUntil([this] { return m_socket && m_socket->isEncrypted(); }, limit,
                [this, timeoutMessage] { return m_peer.connectError(timeoutMessage, ConnectFailure::silent); }, false);
  co_await waiting;
}

QCoro::Task<> MailTransport::startEncryption(std::chrono::milliseconds limit, QString timeoutMessage) {
  // Needs the socket made by open(), whose encrypted signal wakes the wait below.
  m_socket->startClientEncryption();
  auto waiting = waitForEncryption(limit, std::move(timeoutMessage));
  co_await waiting;
}

} // namespace olvik
