/*
 * Runs an SMTP session as coroutines over m_transport, sending a command and then awaiting its
 * reply. Incoming bytes collect in m_buffer through onReceived; readReply takes whole lines out of
 * it, and command adds the check of the reply code. Connecting ends with EHLO, whose reply fills
 * m_extensions; login and sending choose their syntax from that list, so they must come after a
 * finished connect. A client connects once, and a second attempt throws.
 */
#include "smtp/smtp_client.h"

#include "smtp/smtp_error.h"
#include "util/log_categories.h"

#include <QRegularExpression>

#include <stdexcept>

namespace olvik {

namespace {

constexpr qsizetype kMaxReplyBytes = 64 * 1024;

// Joins the lines of a multi-line reply with blanks: "250-one" and "250 two" give "one two".
QString replyText(const SmtpReply &reply) {
  QStringList lines;
  for (const QByteArray &line : reply.lines) lines.append(QString::fromUtf8(line).trimmed());
  return lines.join(QLatin1Char(' ')).trimmed();
}

// The failure a reply makes of a step: wording holds the step as %1 and the
// reply's code and text as %2.
template <typename Error>
Error replyFailure(const SmtpReply &reply, const QString &wording, const QString &step) {
  const QString text = replyText(reply);
  const QString said = QString::number(reply.code) + (text.isEmpty() ? QString() : QStringLiteral(": ") + text);
  return Error(reply.code, text, wording.arg(step, said));
}

SmtpReplyError replyError(const SmtpReply &reply, const QString &step) {
  return replyFailure<SmtpReplyError>(reply, QStringLiteral("Сервер SMTP отклонил %1 (%2)"), step);
}

// A reply that is neither what the step expects nor a refusal.
SmtpOutOfOrderReply outOfOrder(const SmtpReply &reply, const QString &step) {
  return replyFailure<SmtpOutOfOrderReply>(reply, QStringLiteral("Сервер SMTP ответил на %1 не по порядку (%2)"), step);
}

// An address that can go between angle brackets without changing the command.
void checkAddress(const QString &address) {
  if (address.isEmpty()) throw std::invalid_argument("Пустой адрес SMTP");
  for (const QChar c : address) {
    const char16_t u = c.unicode();
    // The first test covers CR, LF and the blank, the range from 0x80 the C1 controls, and isSpace
    // adds Unicode blanks such as U+2003. Other non-ASCII characters pass here; send decides about
    // them by the server's extensions.
    if (u <= 0x20 || u == 0x7f || u == '<' || u == '>' || (u >= 0x80 && u < 0xa0) || c.isSpace())
      throw std::invalid_argument("Недопустимый адрес SMTP: " + address.toStdString());
  }
}

bool hasEightBit(const QByteArray &bytes) {
  for (const char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// DATA content: every line end CRLF, a leading "." doubled (RFC 5321 section
// 4.5.2), a final CRLF, then the terminating ".".
QByteArray dotStuffed(const QByteArray &message) {
  QByteArray out;
  // An estimate that spares most regrowth: 1000 bytes reserve 1028. More line ends or dots than
  // that just make the array grow.
  out.reserve(message.size() + message.size() / 50 + 8);
  // Starts true so that a dot in the very first byte is doubled too. "a\n.b" becomes
  // "a\r\n..b\r\n.\r\n", and an empty message is just ".\r\n".
  bool lineStart = true;
  const qsizetype n = message.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char c = message[i];
    if (c == '\r') {
      // A CRLF pair counts as one line end; a CR alone also becomes CRLF.
      if (i + 1 < n && message[i + 1] == '\n') ++i;
      out.append("\r\n");
      lineStart = true;
      continue;
    }
    if (c == '\n') {
      out.append("\r\n");
      lineStart = true;
      continue;
    }
    if (lineStart && c == '.') out.append('.');
    out.append(c);
    lineStart = false;
  }
  if (!lineStart) out.append("\r\n");
  out.append(".\r\n");
  return out;
}

} // namespace

// The callbacks give transport failures this client's exception types and pass received bytes to
// onReceived.
SmtpClient::SmtpClient(QString clientDomain, QObject *parent)
    : QObject(parent), m_clientDomain(std::move(clientDomain)),
      m_transport(MailTransport::Peer{
          this,
          QStringLiteral("SMTP"),
          &logSmtp(),
          WireTrace::Syntax::Smtp,
          [](const QString &message, ConnectFailure failure) {
            return std::make_exception_ptr(SmtpConnectError(message, failure));
          },
          [](const QString &message) { return std::make_exception_ptr(SmtpConnectionLost(message)); },
          [this](const QByteArray &bytes) { onReceived(bytes); },
          {}}) {
  static const QRegularExpression domain(QStringLiteral("^[A-Za-z0-9.\\-\\[\\]:]+$"));
  if (!domain.match(m_clientDomain).hasMatch()) throw std::invalid_argument("Недопустимое имя узла для EHLO");
}

SmtpClient::~SmtpClient() = default;

bool SmtpClient::isConnected() const { return m_transport.isOpen(); }

// Compares the keyword alone, without its parameters: an entry "SIZE 1000" answers to "size".
bool SmtpClient::hasExtension(QByteArrayView keyword) const {
  for (const QByteArray &e : m_extensions) {
    const qsizetype blank = e.indexOf(' ');
    const QByteArrayView name = blank < 0 ? QByteArrayView(e) : QByteArrayView(e).first(blank);
    if (name.compare(keyword, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

// The case-sensitive prefix is enough because ehlo stores the AUTH entry in upper case. "AUTH
// PLAIN LOGIN" gives PLAIN and LOGIN; without an AUTH entry the list is empty.
QList<QByteArray> SmtpClient::authMechanisms() const {
  for (const QByteArray &e : m_extensions)
    if (e.startsWith("AUTH ")) {
      QList<QByteArray> out = e.mid(5).simplified().split(' ');
      out.removeAll(QByteArray());
      return out;
    }
  return {};
}

// The limit applies to bytes that readReply has not taken out yet. The wake lets a waiting
// readReply look at the buffer again.
void SmtpClient::onReceived(const QByteArray &bytes) {
  m_buffer.append(bytes);
  if (m_buffer.size() > kMaxReplyBytes)
    m_transport.fail(
        std::make_exception_ptr(SmtpProtocolError(QStringLiteral("Сервер SMTP прислал слишком длинный ответ"))));
  m_transport.wake();
}

// Collects one reply, which may span several lines, and leaves whatever follows it in m_buffer for
// the next call. "250-a" and "250 b" give code 250 with the lines "a" and "b". Running out of time
// on the greeting counts as a failed connect, later on as an SmtpTimeout.
QCoro::Task<SmtpReply> SmtpClient::readReply(std::optional<std::chrono::milliseconds> timeout, bool greeting) {
  SmtpReply reply;
  while (true) {
    const qsizetype nl = m_buffer.indexOf('\n');
    if (nl < 0) {
      // Bytes already read count even after the connection closed.
      auto waiting = m_transport.waitForProgress(
          timeout.value_or(m_timeout),
          [greeting]() -> std::exception_ptr {
            if (greeting)
              return std::make_exception_ptr(
                  SmtpConnectError(QStringLiteral("Сервер SMTP не прислал приветствие"), ConnectFailure::silent));
            return std::make_exception_ptr(SmtpTimeout(QStringLiteral("Сервер SMTP не ответил вовремя")));
          },
          false);
      co_await waiting;
      continue;
    }
    QByteArray line = m_buffer.left(nl);
    m_buffer.remove(0, nl + 1);
    if (line.endsWith('\r')) line.chop(1);
    bool ok = false;
    const int code = line.left(3).toInt(&ok);
    // A line is a code from 200 to 599 followed by its end, a blank or a hyphen; "2500 ok" fails
    // on its fourth character.
    if (line.size() < 3 || !ok || code < 200 || code > 599 || (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
      throw SmtpProtocolError(QStringLiteral("Сервер SMTP прислал непонятный ответ"));
    // Each line of a reply must repeat the same code; 0 means that no line has been read yet.
    if (reply.code != 0 && code != reply.code)
      throw SmtpProtocolError(QStringLiteral("Сервер SMTP прислал непонятный ответ"));
    reply.code = code;
    // For a bare "250" this adds an empty text, so the line still counts.
    reply.lines.append(line.mid(4));
    // A hyphen after the code announces another line; a blank or nothing ends the reply.
    if (line.size() == 3 || line[3] == ' ') co_return reply;
  }
}

// Sends one line and returns its reply if the code is one of the two expected. Errors name just
// the verb, such as "MAIL", so addresses in the line stay out of the wording.
QCoro::Task<SmtpReply> SmtpClient::command(QByteArray line, int expected, int alsoExpected) {
  m_transport.ensureUsable();
  const QByteArray verb = line.left(line.indexOf(' ') < 0 ? line.size() : line.indexOf(' '));
  m_transport.sendLine(line);
  const SmtpReply reply = co_await readReply();
  if (reply.code != expected && reply.code != alsoExpected) {
    // A refusal is an SmtpReplyError whatever it comes after.
    if (reply.code >= 400) throw replyError(reply, QString::fromLatin1(verb));
    throw outOfOrder(reply, QString::fromLatin1(verb));
  }
  co_return reply;
}

// Replaces m_extensions with what the server offers now. The old list is cleared after the reply
// has been accepted, so a failed EHLO leaves it as it was.
QCoro::Task<> SmtpClient::ehlo() {
  const SmtpReply reply = co_await command("EHLO " + m_clientDomain.toLatin1(), 250);
  m_extensions.clear();
  for (qsizetype i = 1; i < reply.lines.size(); ++i) {
    QByteArray keyword = reply.lines[i].trimmed();
    // Keywords are case-insensitive; "AUTH=LOGIN" is an old spelling of "AUTH LOGIN".
    if (keyword.toUpper().startsWith("AUTH=")) keyword[4] = ' ';
    const qsizetype blank = keyword.indexOf(' ');
    const QByteArray name = (blank < 0 ? keyword : keyword.left(blank)).toUpper();
    QByteArray params = blank < 0 ? QByteArray() : keyword.mid(blank);
    // Mechanism names are matched in upper case later, while other parameters keep their case.
    // "auth=login plain" is stored as "AUTH LOGIN PLAIN"; params still begins with the blank that
    // separates it from the name.
    if (name == "AUTH") params = params.toUpper();
    m_extensions.append(name + params);
  }
}

QCoro::Task<> SmtpClient::greet(QString where) {
  SmtpReply greeting;
  // The try covers the greeting alone: a malformed reply to the EHLO below leaves as an
  // SmtpProtocolError.
  try {
    greeting = co_await readReply(std::nullopt, true);
  } catch (const SmtpProtocolError &) {
    // Whatever greets in another protocol (an IMAP server, say) is not an SMTP server at that port.
    throw SmtpConnectError(QStringLiteral("Сервер ответил не по протоколу SMTP"), ConnectFailure::notMailServer);
  }
  if (greeting.code != 220)
    throw SmtpConnectError(QStringLiteral("Сервер SMTP%1 отказал в соединении: %2")
                               .arg(where.isEmpty() ? QString() : QStringLiteral(" ") + where, replyText(greeting)));
  co_await ehlo();
}

// With Security::Tls encryption comes before the greeting; otherwise the session starts in plain
// text and must upgrade through STARTTLS. There is no fallback to an unencrypted session.
QCoro::Task<> SmtpClient::connectToServer(QString host, quint16 port, Security security, QSslConfiguration ssl,
                                          QString peerVerifyName) {
  if (m_transport.wasUsed()) throw std::logic_error("SMTP: клиент уже подключался");
  m_transport.open(host, port, security, std::move(ssl), std::move(peerVerifyName));
  const QString where = QStringLiteral("%1:%2").arg(host).arg(port);
  const QString tlsTimedOut = QStringLiteral("TLS-соединение с сервером SMTP %1: время ожидания истекло").arg(where);
  // Any failure from here on goes through abandon, which supplies the exception to rethrow;
  // finishConnecting is reached once the last EHLO has succeeded.
  try {
    if (security == Security::Tls) {
      auto encrypting = m_transport.waitForEncryption(m_timeout, tlsTimedOut);
      co_await encrypting;
      m_buffer.clear();
      co_await greet(where);
    } else {
      m_buffer.clear();
      co_await greet(where);
      // The list checked here comes from the EHLO inside greet.
      if (!hasExtension("STARTTLS"))
        throw SmtpConnectError(QStringLiteral("Сервер SMTP %1 не поддерживает STARTTLS").arg(where),
                               ConnectFailure::tls);
      try {
        co_await command("STARTTLS", 220);
      } catch (const SmtpReplyError &e) {
        throw SmtpConnectError(QStringLiteral("Сервер SMTP %1 отклонил STARTTLS: %2").arg(where, e.serverText()),
                               ConnectFailure::tls);
      }
      // Nothing the server said in plain text survives the upgrade.
      m_buffer.clear();
      m_extensions.clear();
      auto encrypting = m_transport.startEncryption(m_timeout, tlsTimedOut);
      co_await encrypting;
      m_buffer.clear();
      // Asked again because a server may offer different extensions once encrypted, typically
      // AUTH.
      co_await ehlo();
    }
    m_transport.finishConnecting();
  } catch (...) {
    std::rethrow_exception(m_transport.abandon(std::current_exception()));
  }
}

// Starts directly at the greeting on the given device, with no TLS step. The empty string keeps an
// address out of the error wording.
QCoro::Task<> SmtpClient::connectToDevice(QIODevice *device) {
  if (m_transport.wasUsed()) throw std::logic_error("SMTP: клиент уже подключался");
  m_transport.attach(device);
  try {
    co_await greet(QString());
    m_transport.finishConnecting();
  } catch (...) {
    std::rethrow_exception(m_transport.abandon(std::current_exception()));
  }
}

// LOGIN is used when it is offered and PLAIN is not. If the server lists neither, PLAIN is still
// tried and the server's answer decides.
QCoro::Task<> SmtpClient::loginWithPassword(QString user, QString password) {
  const QList<QByteArray> offered = authMechanisms();
  Mechanism mechanism = Mechanism::Plain;
  if (!offered.contains("PLAIN") && offered.contains("LOGIN")) mechanism = Mechanism::Login;
  co_await authenticate(mechanism, user, password);
}

QCoro::Task<> SmtpClient::loginWithOAuth(QString user, QString accessToken) {
  co_await authenticate(Mechanism::XOAuth2, user, accessToken);
}

// Each mechanism runs its own exchange and leaves the last answer in reply; the checks after the
// switch then judge them all alike.
QCoro::Task<> SmtpClient::authenticate(Mechanism mechanism, QString user, QString secret) {
  const QByteArray userBytes = user.toUtf8();
  const QByteArray secretBytes = secret.toUtf8();
  // These bytes are separators: NUL between the fields of PLAIN, \x01 between those of XOAUTH2.
  // Inside a name or secret they would shift the fields, so they throw before anything is sent.
  for (const QByteArray *part : {&userBytes, &secretBytes})
    for (const char c : *part)
      if (c == '\0' || c == '\r' || c == '\n' || (mechanism == Mechanism::XOAuth2 && c == '\x01'))
        throw std::invalid_argument("Имя пользователя или пароль содержат управляющие символы");
  m_transport.ensureUsable();
  SmtpReply reply;
  auto refused = [](const SmtpReply &r) {
    const QString text = replyText(r);
    return SmtpAuthenticationError(r.code, text,
                                   text.isEmpty() ? QStringLiteral("Сервер SMTP не принял вход (%1)").arg(r.code)
                                                  : QStringLiteral("Сервер SMTP не принял вход: %1").arg(text));
  };
  switch (mechanism) {
  case Mechanism::Plain: {
    // The fields are an empty authorization identity, the user and the password. The first NUL is
    // built with a length because a string literal would end at it.
    const QByteArray token = (QByteArray(1, '\0') + userBytes + '\0' + secretBytes).toBase64();
    m_transport.sendLine("AUTH PLAIN " + token, "AUTH PLAIN [redacted]");
    reply = co_await readReply();
    break;
  }
  case Mechanism::Login: {
    m_transport.sendLine("AUTH LOGIN");
    reply = co_await readReply();
    // Each 334 asks for the next item, first the user and then the password; any other code ends
    // the exchange early and is judged below.
    if (reply.code == 334) {
      m_transport.sendLine(userBytes.toBase64(), "[redacted]");
      reply = co_await readReply();
      if (reply.code == 334) {
        m_transport.sendLine(secretBytes.toBase64(), "[redacted]");
        reply = co_await readReply();
      }
    }
    break;
  }
  case Mechanism::XOAuth2: {
    const QByteArray token =
        QByteArray("user=" + userBytes + "\x01" + "auth=Bearer " + secretBytes + "\x01\x01").toBase64();
    m_transport.sendLine("AUTH XOAUTH2 " + token, "AUTH XOAUTH2 [redacted]");
    reply = co_await readReply();
    if (reply.code == 334) {
      // The challenge carries the error as JSON; an empty line gets the final reply.
      m_transport.sendLine("");
      reply = co_await readReply();
    }
    break;
  }
  }
  if (reply.code == 334) {
    m_transport.sendLine("*"); // cancel an exchange we cannot continue (RFC 4954 section 4)
    reply = co_await readReply();
  }
  // Success is 235 alone; even another 2xx code counts as a refused login.
  if (reply.code != 235) throw refused(reply);
}

// Returns the recipients that were not served when at least one transaction delivered the message,
// and throws when none did. All addresses are checked and all command lines built before the first
// command, so a bad argument fails with nothing sent.
QCoro::Task<QList<SmtpRefusal>> SmtpClient::send(QString from, QStringList recipients, QByteArray message) {
  checkAddress(from);
  if (recipients.isEmpty()) throw std::invalid_argument("Нет получателей");
  for (const QString &r : recipients) checkAddress(r);
  const bool utf8Addresses = hasExtension("SMTPUTF8");
  auto addressBytes = [&](const QString &address) {
    const QByteArray bytes = address.toUtf8();
    if (!utf8Addresses && hasEightBit(bytes))
      throw std::invalid_argument("Сервер SMTP не принимает адреса не в ASCII: " + address.toStdString());
    return bytes;
  };
  QByteArray mailFrom = "MAIL FROM:<" + addressBytes(from) + ">";
  if (hasEightBit(message) && supports8BitMime()) mailFrom += " BODY=8BITMIME";
  if (utf8Addresses && hasEightBit(from.toUtf8())) mailFrom += " SMTPUTF8";
  QList<QByteArray> rcptLines;
  rcptLines.reserve(recipients.size());
  for (const QString &r : recipients) rcptLines.append("RCPT TO:<" + addressBytes(r) + ">");
  // Prepared once and written again in each transaction.
  const QByteArray content = dotStuffed(message);

  QList<SmtpRefusal> refused;
  std::optional<SmtpReply> firstRefusal;
  bool delivered = false;
  // Lives outside the loop so that a 452 leaves it on the recipient to retry. With five recipients
  // and a 452 for index 3, the first transaction serves 0 to 2 and the second starts at 3.
  qsizetype next = 0;
  // One transaction per run of recipients the server takes at once: a server
  // whose recipient buffer is full answers 452, and the rest go in the next
  // transaction (RFC 5321 section 4.5.3.1.10).
  while (next < recipients.size()) {
    // Remembers where this transaction begins; the catch below needs it to tell served recipients
    // from the rest.
    const qsizetype first = next;
    try {
      co_await command(mailFrom, 250);
      int accepted = 0;
      std::optional<SmtpReply> full;
      for (; next < recipients.size(); ++next) {
        m_transport.ensureUsable();
        m_transport.sendLine(rcptLines[next]);
        const SmtpReply reply = co_await readReply();
        if (reply.code == 250 || reply.code == 251) {
          ++accepted;
        } else if (reply.code == 452) {
          full = reply;
          break;
        } else if (reply.code >= 400) {
          // Kept for the exception thrown at the end if nobody accepts the message.
          if (!firstRefusal) firstRefusal = reply;
          refused.append(SmtpRefusal{recipients[next], reply.code, replyText(reply)});
        } else {
          throw outOfOrder(reply, QStringLiteral("RCPT"));
        }
      }
      if (accepted == 0) {
        // A full buffer before the first recipient: the server takes nobody now.
        if (full) throw replyError(*full, QStringLiteral("RCPT"));
        // Everyone left was refused one by one, so next is at the end. RSET drops the transaction
        // that MAIL opened, and the loop then stops.
        co_await command("RSET", 250);
        continue;
      }
      co_await command("DATA", 354);
      // The trace gets the size in place of the message itself.
      if (m_transport.trace().isOn())
        m_transport.trace().sent(QByteArray("<message, ") + QByteArray::number(content.size()) + " bytes>");
      m_transport.write(content);
      // From here the server may have the message: only a clear answer says it has not.
      SmtpReply reply;
      try {
        // A timeout or lost connection here does not prove failure, so it becomes
        // SmtpDeliveryUnknown rather than an error that invites a plain retry.
        reply = co_await readReply(m_dataEndTimeout);
      } catch (const SmtpError &error) {
        throw SmtpDeliveryUnknown(error.message());
      }
      // From 400 up the server has clearly refused the content. Any other code but 250 leaves the
      // outcome open.
      if (reply.code >= 400) throw replyError(reply, QStringLiteral("письмо"));
      if (reply.code != 250) throw SmtpDeliveryUnknown(outOfOrder(reply, QStringLiteral("письмо")).message());
      delivered = true;
    } catch (const SmtpError &error) {
      // Before anything went out the failure is the message's. After, the
      // recipients already served must not get it again from a retry: those
      // of the failed transaction and after are reported instead.
      if (!delivered) throw;
      const auto *reply = dynamic_cast<const SmtpReplyError *>(&error);
      // Starts at first, not next, because recipients accepted in the failed transaction got
      // nothing either. If 0 to 2 were served and the next DATA is answered with 451, 3 and 4 are
      // reported with 451. Code 0 marks a failure without a refusing reply.
      for (qsizetype i = first; i < recipients.size(); ++i)
        refused.append(
            SmtpRefusal{recipients[i], reply ? reply->code() : 0, reply ? reply->serverText() : error.message()});
      co_return refused;
    }
  }
  // Reached when each recipient was refused individually; the list is not empty, so firstRefusal
  // is set.
  if (!delivered) throw replyError(*firstRefusal, QStringLiteral("RCPT"));
  co_return refused;
}

// Waits for the server's answer to QUIT but drops any failure on the way, since the connection is
// closed in either case.
QCoro::Task<> SmtpClient::quit() {
  try {
    if (isConnected()) {
      m_transport.sendLine("QUIT");
      co_await readReply();
    }
  } catch (...) {
  }
  disconnectFromServer();
}

void SmtpClient::disconnectFromServer() { m_transport.close(); }

} // namespace olvik
