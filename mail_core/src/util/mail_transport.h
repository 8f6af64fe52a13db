#pragma once

#include "util/connect_failure.h"
#include "util/progress_waiter.h"
#include "util/wire_trace.h"

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

class QIODevice;
class QLoggingCategory;
class QObject;
class QSslSocket;

namespace olvik {

// How a mail connection is secured: TLS from the first byte, or a plain
// connection that the protocol's STARTTLS upgrades before anything else.
enum class TransportSecurity { Tls, StartTls };

// The connection under one IMAP or SMTP client: opens the socket (implicit TLS,
// or plain until the client's STARTTLS) with the server's certificate checked
// against the configuration's CA certificates and the expected name, or takes
// a connected device (an in-process pipe in tests); keeps the first failure
// that made it unusable, and the certificate problems the handshake reported;
// lets the client wait for the server with a limit, failing the connection on
// silence; and traces the wire in the client's logging category. Bytes and a
// close reach the client through the callbacks of Peer, from the event loop.
// A member of its client, on the client's thread; the client's QObject is the
// context of every connection made here.
class MailTransport {
public:
  using ErrorFactory = std::function<std::exception_ptr()>;

  // The client's side: its words for failures and what it does with bytes.
  struct Peer {
    QObject *context = nullptr;
    QString protocol; // "IMAP" or "SMTP", as the failure texts name it
    const QLoggingCategory *category = nullptr;
    WireTrace::Syntax syntax = WireTrace::Syntax::Smtp;
    std::function<std::exception_ptr(const QString &message, ConnectFailure)> connectError;
    std::function<std::exception_ptr(const QString &message)> connectionLost;
    // Bytes from the server. It may delete the client.
    std::function<void(const QByteArray &bytes)> received;
    // The first failure reported as lost (optional). It may delete the client.
    std::function<void()> lost;
  };

  explicit MailTransport(Peer peer);
  ~MailTransport();
  MailTransport(const MailTransport &) = delete;
  MailTransport &operator=(const MailTransport &) = delete;

  // Starts connecting to host:port; certificates are always verified, the name
  // against peerVerifyName (host when empty). With Tls the handshake starts at
  // once: wait for it with waitForEncryption().
  void open(const QString &host, quint16 port, TransportSecurity security, QSslConfiguration ssl,
            QString peerVerifyName);
  // Uses an already connected, trusted device it does not own.
  void attach(QIODevice *device);
  // Connecting is over: a socket error now means the connection was lost.
  void finishConnecting() { m_connecting = false; }

  // Waits until the TLS handshake is done; silence beyond limit fails the
  // connection with connectError(timeoutMessage).
  QCoro::Task<> waitForEncryption(std::chrono::milliseconds limit, QString timeoutMessage);
  // Upgrades the plain socket to TLS (after the server accepted STARTTLS).
  QCoro::Task<> startEncryption(std::chrono::milliseconds limit, QString timeoutMessage);

  // The waits below throw the connection's failure. Make the task first and
  // then co_await it (GCC 12 coroutine rule, docs/development.md).

  // Waits for the next sign of progress (wake(), bytes, a close): rethrows the
  // failure when the connection is unusable; when nothing happens within
  // limit, fails the connection with onSilence() (reported as lost if lost).
  QCoro::Task<> waitForProgress(std::chrono::milliseconds limit, ErrorFactory onSilence, bool lost);
  // waitForProgress() until ready() holds.
  QCoro::Task<> waitUntil(std::function<bool()> ready, std::chrono::milliseconds limit, ErrorFactory onSilence,
                          bool lost);
  // Resumes every waiter (the client has taken something from the bytes).
  void wake() { m_waiter.wake(); }

  // Writes bytes as they are; the caller traces them.
  void write(QByteArrayView bytes);
  // Writes line and CRLF, and traces the line.
  void sendLine(QByteArrayView line) { sendLine(line, line); }
  // Writes line and CRLF, and traces shown instead (a secret replaced).
  void sendLine(QByteArrayView line, QByteArrayView shown);
  const WireTrace &trace() const { return m_trace; }

  // Makes the connection unusable with error (the first one stays), drops the
  // socket and resumes the waiters. With lost, the client's lost() runs once.
  void fail(std::exception_ptr error, bool lost = false);
  // Drops the connection; what runs fails with "Соединение с сервером … закрыто".
  void close();
  // The error a failed connection attempt reports: the certificate problems
  // when the handshake found any (they say more than the socket error that
  // follows them), else error. The connection is closed either way.
  std::exception_ptr abandon(std::exception_ptr error);

  // Throws the failure, or that there is no connection.
  void ensureUsable() const;
  bool isOpen() const { return m_device && !m_failure; }
  bool isFailed() const { return bool(m_failure); }
  // Whether open() or attach() ever ran.
  bool wasUsed() const { return m_device || m_failure; }

private:
  void hook(QIODevice *device);
  void readAvailable();
  void onClosed();

  Peer m_peer;
  WireTrace m_trace;
  ProgressWaiter m_waiter;
  std::unique_ptr<QSslSocket> m_socket;
  QPointer<QIODevice> m_device;
  QString m_sslProblems;
  std::exception_ptr m_failure;
  bool m_connecting = false;
  bool m_lostSignalled = false;
};

} // namespace olvik
