#pragma once

#include "util/mail_transport.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class QIODevice;

namespace olvik {

// One SMTP reply: its code and its text lines (RFC 5321 section 4.2).
struct SmtpReply {
  int code = 0;
  QList<QByteArray> lines;
  bool operator==(const SmtpReply &) const = default;
};

// A recipient the server did not take: its reply (code 0 when the
// connection failed before the reply), text without the code.
struct SmtpRefusal {
  QString recipient;
  int code = 0;
  QString serverText;
  bool operator==(const SmtpRefusal &) const = default;
};

// An SMTP submission client over one TLS connection (RFC 5321, RFC 3207
// STARTTLS, RFC 4954 AUTH, RFC 6152 8BITMIME). Every step is a coroutine; a
// negative reply throws SmtpReplyError (SmtpAuthenticationError for AUTH), a
// dropped connection SmtpConnectionLost, silence beyond the time-out
// SmtpTimeout. One step at a time. Lives on the event loop that created it.
class SmtpClient : public QObject {
  Q_OBJECT

public:
  using Security = TransportSecurity;
  enum class Mechanism { Plain, Login, XOAuth2 };
  static constexpr std::chrono::milliseconds kDefaultTimeout{60'000};
  // How long the reply to the final "." may take: the server may be filtering
  // or relaying the message meanwhile (RFC 5321 section 4.5.3.2.6).
  static constexpr std::chrono::milliseconds kDataEndTimeout{600'000};

  explicit SmtpClient(QString clientDomain, QObject *parent = nullptr);
  ~SmtpClient() override;

  void setResponseTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
  void setDataEndTimeout(std::chrono::milliseconds timeout) { m_dataEndTimeout = timeout; }

  // Connects, reads the greeting and sends EHLO with the client domain; with
  // StartTls then STARTTLS (required: not offered or refused fails with
  // SmtpConnectError) and EHLO again. Certificates are always verified against
  // the configuration's CA certificates and peerVerifyName (default: host).
  QCoro::Task<> connectToServer(QString host, quint16 port, Security security,
                                QSslConfiguration ssl = QSslConfiguration::defaultConfiguration(),
                                QString peerVerifyName = {});
  // Uses an already connected, trusted transport (tests) and greets it.
  QCoro::Task<> connectToDevice(QIODevice *device);

  // The EHLO keywords, upper-cased, with their parameters ("SIZE 35882577", "AUTH PLAIN LOGIN").
  const QList<QByteArray> &extensions() const { return m_extensions; }
  bool hasExtension(QByteArrayView keyword) const;
  // The mechanisms of the AUTH line, upper-cased.
  QList<QByteArray> authMechanisms() const;
  bool supports8BitMime() const { return hasExtension("8BITMIME"); }

  // AUTH with a password: PLAIN when offered, else LOGIN when offered, else PLAIN.
  QCoro::Task<> loginWithPassword(QString user, QString password);
  // AUTH XOAUTH2 whether offered or not.
  QCoro::Task<> loginWithOAuth(QString user, QString accessToken);
  QCoro::Task<> authenticate(Mechanism mechanism, QString user, QString secret);

  // MAIL FROM, RCPT TO for each recipient, DATA with the message (line ends made
  // CRLF, lines starting with "." doubled). BODY=8BITMIME is declared when the
  // server has it and the message holds 8-bit bytes. Addresses holding CR, LF,
  // blanks, angle brackets or non-printable bytes are refused with
  // std::invalid_argument before anything is sent. A recipient the server
  // refuses is left out and given back; when its recipient buffer is full
  // (452) the rest go in a further transaction. Fails only when nobody got
  // the message: with the first refusal when the server took no recipient.
  // Once the message went out whole, only a clear reply decides: 250
  // completes, 4xx/5xx throws SmtpReplyError, and anything else (no reply
  // within kDataEndTimeout, a lost connection, a garbled reply) throws
  // SmtpDeliveryUnknown. A failure after some recipients were served gives
  // the rest back as refused instead.
  QCoro::Task<QList<SmtpRefusal>> send(QString from, QStringList recipients, QByteArray message);

  // QUIT and disconnect; never throws.
  QCoro::Task<> quit();
  void disconnectFromServer();
  bool isConnected() const;

private:
  // Sends one line (CRLF added) and reads the reply; a code outside expected throws.
  QCoro::Task<SmtpReply> command(QByteArray line, int expected, int alsoExpected = 0);
  // `timeout`: this reply's own limit (the final reply to DATA waits longer).
  // `greeting`: silence is a peer that never greeted (SmtpConnectError), not a time-out.
  QCoro::Task<SmtpReply> readReply(std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                                   bool greeting = false);
  QCoro::Task<> ehlo();
  QCoro::Task<> greet(QString where);
  void onReceived(const QByteArray &bytes);

  QString m_clientDomain;
  MailTransport m_transport;
  QByteArray m_buffer;
  QList<QByteArray> m_extensions;
  std::chrono::milliseconds m_timeout = kDefaultTimeout;
  std::chrono::milliseconds m_dataEndTimeout = kDataEndTimeout;
};

} // namespace olvik
