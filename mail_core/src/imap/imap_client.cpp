/*
 * Runs IMAP commands one at a time over a single connection, as coroutines. Received bytes go
 * through the parser, and handle() files each response with the one Pending command; execute()
 * writes the command, waits on the transport and picks its results up from that Pending.
 * Capabilities, the selected folder and its message count are shared state which server responses
 * update along the way. A client connects once, then logs in and selects a folder before it works
 * on messages. The public commands check their arguments, build an ImapCommand and turn the
 * collected responses into plain results.
 */
#include "imap/imap_client.h"

#include "imap/imap_error.h"
#include "imap/imap_utf7.h"
#include "util/log_categories.h"

#include <QRegularExpression>

#include <stdexcept>

namespace olvik {

namespace {

// Falls back to the name of the response code when the server sent no text; the result may still
// be empty.
QString describeStatus(const ImapResponse &r) {
  QString text = r.text.trimmed();
  if (text.isEmpty() && !r.code.isEmpty()) text = QString::fromLatin1(r.code.name);
  return text;
}

// Month names come from a fixed table because IMAP wants the English ones whatever the locale. 5
// March 2024, 09:07 at an offset of 19800 seconds becomes "05-Mar-2024 09:07:00 +0530".
QByteArray internalDateText(const QDateTime &date) {
  static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int offset = date.offsetFromUtc();
  // The sign is written once on its own; dividing a negative offset would put a minus into both
  // hours and minutes.
  const int absolute = offset < 0 ? -offset : offset;
  return QByteArray::number(date.date().day()).rightJustified(2, '0') + '-' + months[date.date().month() - 1] + '-' +
         QByteArray::number(date.date().year()) + ' ' + date.time().toString(QStringLiteral("HH:mm:ss")).toLatin1() +
         ' ' + (offset < 0 ? '-' : '+') + QByteArray::number(absolute / 3600).rightJustified(2, '0') +
         QByteArray::number((absolute % 3600) / 60).rightJustified(2, '0');
}

// The set is pasted into the command line unquoted, so it is checked here first. The comparison of
// Latin-1 with UTF-8 rejects characters outside ASCII, whose bytes differ between the two.
void checkSet(const QString &set) {
  if (!isImapSequenceSet(set.toLatin1()) || set.contains(QChar(0)) || set.toLatin1() != set.toUtf8())
    throw std::invalid_argument("Недопустимый набор номеров писем: " + set.toStdString());
}

// The second argument names the rejected value in the exception text.
QByteArray checkedAtom(const QString &text, const char *what) {
  static const QRegularExpression atom(QStringLiteral("^[A-Za-z0-9._+-]+$"));
  if (!atom.match(text).hasMatch()) throw std::invalid_argument(std::string("Недопустимое значение: ") + what);
  return text.toLatin1();
}

// A command as the wire trace shows it: literals by their size only, and the
// arguments of LOGIN and AUTHENTICATE (user names, passwords, tokens) hidden.
QByteArray shownCommand(const QByteArray &tag, const ImapCommand &command) {
  QByteArray text;
  for (const ImapCommand::Piece &piece : command.pieces()) {
    if (piece.literal) {
      text.append('{').append(QByteArray::number(piece.text.size())).append('}');
    } else {
      text.append(piece.text);
    }
  }
  const QList<QByteArray> words = text.split(' ');
  const QByteArray verb = words.first().toUpper();
  if (verb == "LOGIN" || verb == "AUTHENTICATE") {
    // Counts the leading words that stay visible. "AUTHENTICATE XOAUTH2" with an initial response
    // is shown as "AUTHENTICATE XOAUTH2 [redacted]"; without one nothing needs hiding.
    const qsizetype kept = verb == "LOGIN" ? 1 : 2; // AUTHENTICATE names its mechanism
    if (words.size() > kept) text = words.mid(0, kept).join(' ') + " [redacted]";
  }
  return tag + ' ' + text;
}

std::exception_ptr imapTimeout(const char *message) {
  return std::make_exception_ptr(ImapTimeout(QString::fromUtf8(message)));
}

} // namespace

// The state of one command from its tag to its tagged answer. Shared ownership lets a waiting
// coroutine keep it after m_pending has been reset or replaced. Once done is set, handle() adds
// nothing more to it.
struct ImapClient::Pending {
  QByteArray tag;
  QList<ImapResponse> untagged;
  std::optional<ImapResponse> done;
  QList<ImapResponse> continuations; // not yet consumed
  bool idle = false;                 // IDLE accepted, waiting for DONE
  // Makes handle() discard further input as soon as the tagged OK is seen.
  bool startTls = false;
  MessageHandler onMessage;          // takes FETCH responses with a UID instead of untagged
  std::exception_ptr handlerFailure; // the first exception onMessage threw
};

// The transport knows nothing of IMAP: these callbacks give it the exception types to raise, the
// receiver for incoming bytes and the signal for a lost connection.
ImapClient::ImapClient(QObject *parent)
    : QObject(parent),
      m_transport(MailTransport::Peer{
          this, QStringLiteral("IMAP"), &logImap(), WireTrace::Syntax::Imap,
          [](const QString &message, ConnectFailure failure) {
            return std::make_exception_ptr(ImapConnectError(message, failure));
          },
          [](const QString &message) { return std::make_exception_ptr(ImapConnectionLost(message)); },
          [this](const QByteArray &bytes) { onReceived(bytes); }, [this] { Q_EMIT connectionLost(); }}) {}

ImapClient::~ImapClient() = default;

bool ImapClient::hasCapability(QByteArrayView name) const {
  for (const QByteArray &c : m_capabilities)
    if (c.compare(name, Qt::CaseInsensitive) == 0) return true;
  return false;
}

bool ImapClient::isConnected() const { return m_transport.isOpen(); }

// True between the server's acceptance of IDLE and its tagged answer, on a transport that has not
// failed.
bool ImapClient::isIdling() const {
  return m_pending && m_pending->idle && !m_pending->done && !m_transport.isFailed();
}

// With LITERAL+ a literal of whatever size may follow without waiting; LITERAL- allows this up to
// 4096 bytes. A 5000-byte message under LITERAL- therefore waits for the server's "+".
bool ImapClient::supportsLiteralPlus(qsizetype size) const {
  return hasCapability("LITERAL+") || (size <= 4096 && hasCapability("LITERAL-"));
}

void ImapClient::onReceived(const QByteArray &bytes) {
  if (m_discardBuffered) return; // between STARTTLS OK and the handshake nothing counts
  // handle() emits signals and runs the caller's message handler, and that code may delete the
  // client. The guard ends the loop before the parser or transport is touched again.
  QPointer<ImapClient> self(this);
  try {
    m_parser.feed(bytes);
    // One chunk may hold several responses or just part of one; the parser keeps the remainder for
    // the next call.
    while (std::optional<ImapResponse> response = m_parser.next()) {
      handle(std::move(*response));
      if (!self) return;
      // The STARTTLS OK was just handled. What follows it in the same chunk came in plain text and
      // must not be read as an answer from the encrypted session.
      if (m_discardBuffered) {
        m_parser = ImapParser();
        break;
      }
    }
  } catch (const ImapProtocolError &error) {
    // Raised again with the host name added, as the parser does not know it.
    m_transport.fail(std::make_exception_ptr(ImapProtocolError(error.message(), m_host)), true);
    return;
  }
  // One wake-up for the whole chunk, after its responses are filed, so a waiting coroutine sees
  // them together.
  m_transport.wake();
}

// Updates the client's own state first, then hands the response to the current command. Kinds that
// end in break do both; tagged answers and continuations return early.
void ImapClient::handle(ImapResponse response) {
  using Kind = ImapResponse::Kind;
  // The first response on a connection is the greeting, whatever its kind; readGreeting() judges
  // it. A capability list inside it can save a round trip.
  if (m_awaitingGreeting) {
    m_awaitingGreeting = false;
    if (response.code.name == "CAPABILITY") m_capabilities = response.code.arguments.toUpper().simplified().split(' ');
    m_greeting = std::move(response);
    return;
  }
  switch (response.kind) {
  case Kind::Tagged:
    if (response.code.name == "CAPABILITY" && response.status == ImapResponse::Status::Ok)
      m_capabilities = response.code.arguments.toUpper().simplified().split(' ');
    // An answer with another tag, such as the late end of an IDLE that logout() dropped, matches
    // nothing and is ignored.
    if (m_pending && !m_pending->done && response.tag == m_pending->tag) {
      // Set while the chunk is still being parsed, so onReceived() stops before the next response.
      if (m_pending->startTls && response.status == ImapResponse::Status::Ok) m_discardBuffered = true;
      m_parser.resetLiteralBudget();
      m_pending->done = std::move(response);
    }
    return;
  case Kind::Continuation:
    // Queued, since several may arrive before the coroutine resumes; without a running command it
    // is dropped.
    if (m_pending && !m_pending->done) m_pending->continuations.append(std::move(response));
    return;
  case Kind::Capability: m_capabilities = response.atoms; break;
  case Kind::Exists:
    // While a folder is being selected the number is only recorded, because it describes the new
    // folder and is no change. Otherwise the member is updated before the signal, so a slot that
    // asks sees the new count.
    if (m_selectedPath && !m_selecting && response.number != m_exists) {
      const quint32 before = m_exists;
      m_exists = response.number;
      Q_EMIT messageCountChanged(before, m_exists);
    } else if (m_selecting) {
      m_exists = response.number;
    }
    break;
  case Kind::Expunge:
    // Each EXPUNGE removes one message: two of them take 10 to 9 and then 8. The check for zero
    // keeps the unsigned count from wrapping around.
    if (m_exists > 0 && !m_selecting) {
      const quint32 before = m_exists;
      --m_exists;
      if (m_selectedPath) Q_EMIT messageCountChanged(before, m_exists);
    }
    break;
  default: break;
  }
  // An IDLE may last very long, so its responses are not collected; the changes to the count were
  // already signalled above.
  if (!m_pending || m_pending->done || m_pending->idle) return;
  // A streaming command gets its messages here one by one instead of in a list. A FETCH without a
  // UID, such as an unrequested flag update, goes to the untagged list.
  if (m_pending->onMessage && response.kind == Kind::Fetch && response.fetch && response.fetch->uid) {
    // The local copy keeps the Pending alive if the handler makes the client drop it.
    const std::shared_ptr<Pending> pending = m_pending;
    // After a failure the remaining messages are read and dropped, so the answer is still consumed
    // up to its tag. execute() rethrows the exception at the end.
    if (pending->handlerFailure) return;
    try {
      pending->onMessage(std::move(*response.fetch));
    } catch (...) {
      pending->handlerFailure = std::current_exception();
    }
    return;
  }
  m_pending->untagged.append(std::move(response));
}

// Commands are not pipelined: a new one is accepted when the previous Pending is done or gone.
// Breaking that is a caller's mistake and therefore a logic_error.
std::shared_ptr<ImapClient::Pending> ImapClient::begin() {
  m_transport.ensureUsable();
  if (m_pending && !m_pending->done) {
    if (m_pending->idle) throw std::logic_error("IMAP: команда во время IDLE; сначала done()");
    throw std::logic_error("IMAP: команда до завершения предыдущей");
  }
  m_pending = std::make_shared<Pending>();
  // The counter is not reset by this class's commands, so a late answer to an earlier command
  // cannot match the current tag.
  m_pending->tag = 'a' + QByteArray::number(++m_tagCounter);
  return m_pending;
}

// Sends one command and waits for its tagged answer. The untagged pointer may be null; otherwise
// its target must live until the coroutine ends. Without a timeout the client's default applies.
// An answer other than OK becomes ImapCommandError.
QCoro::Task<ImapResponse> ImapClient::execute(ImapCommand command, QList<ImapResponse> *untagged,
                                              ContinuationHandler onContinuation,
                                              std::optional<std::chrono::milliseconds> timeout,
                                              MessageHandler onMessage) {
  const std::chrono::milliseconds limit = timeout.value_or(m_timeout);
  const std::shared_ptr<Pending> pending = begin();
  pending->onMessage = std::move(onMessage);
  // The handler holds the caller's references: it goes when this command
  // ends, however it ends; so does its budget (the tagged completion lifts it
  // already, for what the server sends before this coroutine resumes).
  m_parser.setLiteralBudget(command.answerBudget().value_or(ImapParser::kMaxResponseLiterals), command.overBudget());
  struct HandlerReset {
    ImapClient *client;
    Pending *pending;
    ~HandlerReset() {
      pending->onMessage = nullptr;
      // Leaves the parser alone when another command has become current, since the budget is then
      // that command's.
      if (client->m_pending.get() == pending) client->m_parser.resetLiteralBudget();
    }
  } handlerReset{this, pending.get()};
  const MailTransport::ErrorFactory silence = [] { return imapTimeout("Сервер IMAP не ответил вовремя"); };
  // The trace gets the shortened form, so literal contents and credentials stay out of it.
  if (m_transport.trace().isOn()) m_transport.trace().sent(shownCommand(pending->tag, command));

  // Text gathers here until the server has to be waited for. With LITERAL+ a five-byte literal
  // goes out in one write as "{5+}", a line break and the bytes; without it the write ends after
  // "{5}".
  QByteArray out = pending->tag + ' ';
  const QList<ImapCommand::Piece> &pieces = command.pieces();
  for (const ImapCommand::Piece &piece : pieces) {
    if (!piece.literal) {
      out.append(piece.text);
      continue;
    }
    if (supportsLiteralPlus(piece.text.size())) {
      out.append('{').append(QByteArray::number(piece.text.size())).append("+}\r\n").append(piece.text);
      continue;
    }
    // A synchronising literal: the server must say "+" before the content follows.
    out.append('{').append(QByteArray::number(piece.text.size())).append("}\r\n");
    m_transport.write(out);
    out.clear();
    // Also ends on the tagged answer, because a server may refuse the literal with NO or BAD
    // instead of "+".
    auto waiting =
        m_transport.waitUntil([&] { return !pending->continuations.isEmpty() || pending->done; }, limit, silence, true);
    co_await waiting;
    m_transport.ensureUsable();
    // The command is already over; sending the literal now would make its bytes look like a new
    // command.
    if (pending->done) break;
    pending->continuations.removeFirst();
    out.append(piece.text);
  }
  // The closing line break belongs to a command sent in full, so a refused literal skips it.
  if (!pending->done) {
    out.append("\r\n");
    m_transport.write(out);
  }

  // Each pass starts a new wait with the full limit. It bounds the time between signs of progress,
  // not the length of the command, so a long download may take longer.
  while (!pending->done) {
    m_transport.ensureUsable();
    if (!pending->continuations.isEmpty()) {
      const ImapResponse continuation = pending->continuations.takeFirst();
      // Only a command with a multi-step exchange, here AUTHENTICATE, passes a handler; it sends
      // the next step itself.
      if (onContinuation) {
        onContinuation(continuation);
        continue;
      }
      // The server expects input that nobody will send, so the two sides are out of step and the
      // connection is given up. The next pass relies on ensureUsable() to raise this error.
      m_transport.fail(std::make_exception_ptr(
                           ImapProtocolError(QStringLiteral("Сервер IMAP ждёт данных, которых нет в команде"), m_host)),
                       true);
      continue;
    }
    auto waiting = m_transport.waitForProgress(limit, silence, true);
    co_await waiting;
  }
  // Moving the value out leaves the optional engaged, so begin() still sees the command as
  // finished.
  ImapResponse done = std::move(*pending->done);
  // Handed over before the status check, so a caller's list is filled even when the command is
  // refused.
  if (untagged) *untagged = std::move(pending->untagged);
  if (done.status != ImapResponse::Status::Ok) {
    // Only the first word goes into the message, which keeps arguments such as a password out of
    // it; for "UID FETCH" it is "UID".
    const QString verb = QString::fromLatin1(pieces.first().text.split(' ').first());
    const QString text = describeStatus(done);
    throw ImapCommandError(done.status, done.code, done.text,
                           text.isEmpty() ? QStringLiteral("Сервер IMAP отклонил команду %1").arg(verb)
                                          : QStringLiteral("Сервер IMAP отклонил команду %1: %2").arg(verb, text));
  }
  // A refusal by the server takes precedence over an exception from the message handler.
  if (pending->handlerFailure) std::rethrow_exception(pending->handlerFailure);
  co_return done;
}

QCoro::Task<> ImapClient::readGreeting() {
  // A peer that took the connection and never greets, or greets in another
  // protocol, is not an IMAP server at that port: said so, not as a lost network.
  const auto notImap = [] {
    return std::make_exception_ptr(
        ImapConnectError(QStringLiteral("Сервер ответил не по протоколу IMAP"), ConnectFailure::notMailServer));
  };
  try {
    auto waiting =
        m_transport.waitUntil([this] { return m_greeting.has_value(); }, m_timeout,
                              [] {
                                return std::make_exception_ptr(ImapConnectError(
                                    QStringLiteral("Сервер IMAP не прислал приветствие"), ConnectFailure::silent));
                              },
                              false);
    // A parser error at this point means that the peer speaks something else, so it is reported as
    // a wrong kind of server.
    co_await waiting;
  } catch (const ImapProtocolError &) {
    std::rethrow_exception(notImap());
  }
  // A greeting is an untagged status response. Failing the transport first marks the connection
  // unusable, and ensureUsable() then raises the error.
  if (m_greeting->kind != ImapResponse::Kind::Status) {
    m_transport.fail(notImap());
    m_transport.ensureUsable();
  }
  // PREAUTH is accepted like OK; what remains, such as BYE, is a refusal.
  if (m_greeting->status != ImapResponse::Status::Ok && m_greeting->status != ImapResponse::Status::PreAuth) {
    const QString text = m_greeting->text.trimmed();
    m_transport.fail(std::make_exception_ptr(ImapConnectError(
        QStringLiteral("Сервер IMAP отказал в соединении%1").arg(text.isEmpty() ? QString() : ": " + text))));
    m_transport.ensureUsable();
  }
}

// A server may offer other capabilities after login. Many put the new list into the tagged OK, and
// then no further command is needed.
QCoro::Task<> ImapClient::refreshCapabilities(ImapResponse done) {
  if (done.code.name == "CAPABILITY") co_return; // already taken in handle()
  co_await capability();
}

QCoro::Task<> ImapClient::connectToServer(QString host, quint16 port, Security security, QSslConfiguration ssl,
                                          QString peerVerifyName) {
  // The greeting and parser state are set up for a single connection, so a reconnect needs a new
  // client.
  if (m_transport.wasUsed()) throw std::logic_error("IMAP: клиент уже подключался");
  // Must be set before opening, so that the first response is taken as the greeting.
  m_awaitingGreeting = true;
  m_host = host;
  m_transport.open(host, port, security, std::move(ssl), std::move(peerVerifyName));
  try {
    const QString where = QStringLiteral("%1:%2").arg(host).arg(port);
    // With implicit TLS the handshake comes before the greeting; with STARTTLS the greeting
    // arrives in plain text and the upgrade follows.
    if (security == Security::Tls) {
      auto encrypting = m_transport.waitForEncryption(
          m_timeout, QStringLiteral("TLS-соединение с %1: время ожидания истекло").arg(where));
      co_await encrypting;
      co_await readGreeting();
    } else {
      co_await readGreeting();
      if (!hasCapability("STARTTLS")) {
        // The greeting need not list capabilities, so they are asked for once. If STARTTLS is
        // still missing, connecting fails instead of going on unencrypted.
        if (m_capabilities.isEmpty()) co_await capability();
        if (!hasCapability("STARTTLS"))
          throw ImapConnectError(QStringLiteral("Сервер IMAP %1 не поддерживает STARTTLS").arg(where),
                                 ConnectFailure::tls);
      }
      m_pending.reset();
      // Built by hand instead of through execute(), because startTls has to be set before the
      // answer can arrive.
      const std::shared_ptr<Pending> pending = begin();
      pending->startTls = true;
      m_transport.sendLine(pending->tag + " STARTTLS");
      auto answering = m_transport.waitUntil([&] { return pending->done.has_value(); }, m_timeout,
                                             [] { return imapTimeout("Сервер IMAP не ответил на STARTTLS"); }, false);
      co_await answering;
      if (pending->done->status != ImapResponse::Status::Ok)
        throw ImapConnectError(
            QStringLiteral("Сервер IMAP %1 отклонил STARTTLS: %2").arg(where, describeStatus(*pending->done)),
            ConnectFailure::tls);
      m_pending.reset();
      // Nothing the server said in plain text survives the upgrade.
      m_capabilities.clear();
      m_parser = ImapParser();
      // Input has been dropped since the tagged OK; it is accepted again only now, with a fresh
      // parser, just before the handshake starts.
      m_discardBuffered = false;
      auto encrypting = m_transport.startEncryption(
          m_timeout, QStringLiteral("TLS после STARTTLS с %1: время ожидания истекло").arg(where));
      co_await encrypting;
    }
    m_transport.finishConnecting();
    // After STARTTLS the list was cleared, so it is requested again over the encrypted connection;
    // otherwise this runs if the greeting had none.
    if (m_capabilities.isEmpty()) co_await capability();
  } catch (...) {
    // abandon() takes the original exception and returns the one to throw.
    std::rethrow_exception(m_transport.abandon(std::current_exception()));
  }
}

// The same steps on a device the caller provides, with no TLS and no STARTTLS.
QCoro::Task<> ImapClient::connectToDevice(QIODevice *device) {
  if (m_transport.wasUsed()) throw std::logic_error("IMAP: клиент уже подключался");
  m_awaitingGreeting = true;
  m_transport.attach(device);
  try {
    co_await readGreeting();
    m_transport.finishConnecting();
    if (m_capabilities.isEmpty()) co_await capability();
  } catch (...) {
    std::rethrow_exception(m_transport.abandon(std::current_exception()));
  }
}

QCoro::Task<> ImapClient::login(QString user, QString password) {
  ImapCommand command("LOGIN");
  command.string(user).string(password);
  ImapResponse done;
  try {
    // Only a refusal by the server becomes an authentication error; a timeout or lost connection
    // passes through unchanged, so callers can tell a rejected password from a network problem.
    done = co_await execute(std::move(command));
  } catch (const ImapCommandError &e) {
    throw ImapAuthenticationError(e.status(), e.code(), e.serverText(),
                                  e.serverText().trimmed().isEmpty()
                                      ? QStringLiteral("Сервер IMAP не принял вход")
                                      : QStringLiteral("Сервер IMAP не принял вход: %1").arg(e.serverText().trimmed()));
  }
  co_await refreshCapabilities(done);
}

// The token travels with the command if the server has SASL-IR, otherwise in reply to the first
// "+".
QCoro::Task<> ImapClient::authenticateXOAuth2(QString user, QString accessToken) {
  const QByteArray userBytes = user.toUtf8();
  const QByteArray tokenBytes = accessToken.toUtf8();
  // The XOAUTH2 message uses the control character 0x01 as its separator, so one inside the name
  // or token would change its structure.
  for (const QByteArray *part : {&userBytes, &tokenBytes})
    for (const char c : *part)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
        throw std::invalid_argument("Имя пользователя или токен содержат управляющие символы");
  // The separator stands in its own string literal because in "\x01auth" the compiler would read
  // the "a" as another hexadecimal digit.
  const QByteArray initial =
      QByteArray("user=" + userBytes + "\x01" + "auth=Bearer " + tokenBytes + "\x01\x01").toBase64();
  const bool inline_ = hasCapability("SASL-IR");
  ImapCommand command("AUTHENTICATE XOAUTH2");
  if (inline_) command.raw(" " + initial);
  bool sentInitial = inline_;
  bool answeredError = false;
  ImapResponse done;
  try {
    // The replies depend on how many "+" came before. Without SASL-IR the first gets the token,
    // the second an empty line and later ones "*"; with SASL-IR the count starts at the empty
    // line. The captured locals live in this coroutine's frame, which waits for the command.
    done = co_await execute(std::move(command), nullptr, [&](const ImapResponse &) {
      if (!sentInitial) {
        sentInitial = true;
        // The second argument is what the trace shows in place of the token.
        m_transport.sendLine(initial, "[redacted]");
      } else if (!answeredError) {
        // The server's "+" now carries an error description; an empty line ends the exchange.
        answeredError = true;
        m_transport.sendLine("");
      } else {
        m_transport.sendLine("*"); // cancel (RFC 3501 section 6.2.2)
      }
    });
  } catch (const ImapCommandError &e) {
    throw ImapAuthenticationError(e.status(), e.code(), e.serverText(),
                                  e.serverText().trimmed().isEmpty()
                                      ? QStringLiteral("Сервер IMAP не принял вход")
                                      : QStringLiteral("Сервер IMAP не принял вход: %1").arg(e.serverText().trimmed()));
  }
  co_await refreshCapabilities(done);
}

QCoro::Task<QList<QByteArray>> ImapClient::capability() {
  QList<ImapResponse> untagged;
  // handle() stores the list when the untagged response arrives, before the tagged answer, so the
  // member is up to date here.
  co_await execute(ImapCommand("CAPABILITY"), &untagged);
  // A copy: QCoro's return_value(U&&) would move from an lvalue member.
  co_return QList<QByteArray>(m_capabilities);
}

bool ImapFolder::hasAttribute(QByteArrayView attribute) const {
  for (const QByteArray &a : attributes)
    if (a.compare(attribute, Qt::CaseInsensitive) == 0) return true;
  return false;
}

// Returns folders in the order the server sent them. The path stays in its wire form for use in
// later commands, while displayPath and name are decoded for people.
QCoro::Task<QList<ImapFolder>> ImapClient::list(QString reference, QString pattern) {
  ImapCommand command("LIST");
  command.string(reference).string(pattern);
  QList<ImapResponse> untagged;
  co_await execute(std::move(command), &untagged);
  QList<ImapFolder> out;
  for (const ImapResponse &r : untagged) {
    if (r.kind != ImapResponse::Kind::List || !r.list) continue;
    ImapFolder folder;
    folder.path = r.list->path;
    folder.delimiter = r.list->delimiter;
    folder.attributes = r.list->attributes;
    folder.displayPath = decodeImapUtf7(folder.path.toUtf8());
    folder.name = folder.displayPath;
    // A folder without a delimiter is in a flat namespace and its name is the whole path. With "/"
    // the path "INBOX/Work" gives the name "Work".
    if (!folder.delimiter.isEmpty()) {
      const QString rawLast = folder.path.section(folder.delimiter, -1);
      folder.name = decodeImapUtf7(rawLast.toUtf8());
    }
    out.append(std::move(folder));
  }
  co_return out;
}

QCoro::Task<ImapSelectInfo> ImapClient::select(QString path) {
  ImapCommand command("SELECT");
  command.string(path);
  QList<ImapResponse> untagged;
  // Tells handle() that EXISTS now describes the folder being opened, so no change is signalled.
  m_selecting = true;
  // IMAP leaves no folder selected after a failed SELECT, so the old one is forgotten before the
  // attempt and not restored.
  m_selectedPath.reset();
  m_exists = 0;
  ImapResponse done;
  try {
    done = co_await execute(std::move(command), &untagged);
  } catch (...) {
    // Left set, the flag would silence every later message count.
    m_selecting = false;
    throw;
  }
  m_selecting = false;
  ImapSelectInfo info;
  for (const ImapResponse &r : untagged) {
    switch (r.kind) {
    case ImapResponse::Kind::Exists: info.exists = r.number; break;
    case ImapResponse::Kind::Recent: info.recent = r.number; break;
    case ImapResponse::Kind::Flags: info.flags = r.atoms; break;
    // Folder properties arrive as response codes of untagged OK lines, for example "[UIDVALIDITY
    // 7]".
    case ImapResponse::Kind::Status:
      if (r.code.name == "UIDVALIDITY")
        info.uidValidity = r.code.number();
      else if (r.code.name == "UIDNEXT")
        info.uidNext = r.code.number();
      else if (r.code.name == "UNSEEN")
        info.unseen = r.code.number();
      else if (r.code.name == "HIGHESTMODSEQ") {
        // Read as 64 bits because a modification sequence can exceed 32; an unreadable number
        // leaves the field unset.
        bool ok = false;
        const quint64 v = r.code.arguments.trimmed().toULongLong(&ok);
        if (ok) info.highestModSeq = v;
      } else if (r.code.name == "PERMANENTFLAGS") {
        // Drops the parentheses around the list: "(\Deleted \Seen)" gives two flags. An empty list
        // splits into one empty entry, which the next line removes.
        info.permanentFlags = r.code.arguments.trimmed().mid(1).chopped(1).simplified().split(' ');
        info.permanentFlags.removeAll(QByteArray());
      }
      break;
    default: break;
    }
  }
  // Access rights are in the tagged answer, unlike the other properties.
  info.readOnly = done.code.name == "READ-ONLY";
  m_selectedPath = path;
  m_exists = info.exists;
  co_return info;
}

QCoro::Task<ImapMailboxStatus> ImapClient::status(QString path, QList<QByteArray> items) {
  ImapCommand command("STATUS");
  command.string(path);
  QByteArrayList names;
  // Item names go into the command unquoted, so each is checked first.
  for (const QByteArray &item : items) names.append(checkedAtom(QString::fromLatin1(item), "элемент STATUS"));
  command.raw(" (" + names.join(' ') + ")");
  QList<ImapResponse> untagged;
  co_await execute(std::move(command), &untagged);
  ImapMailboxStatus out;
  out.path = path;
  // Only the answer about the folder asked for; a server may add others.
  // INBOX is the one name that matches whatever its case.
  const auto sameFolder = [&path](const QString &named) {
    return named == path ||
           (named.compare(u"INBOX", Qt::CaseInsensitive) == 0 && path.compare(u"INBOX", Qt::CaseInsensitive) == 0);
  };
  for (const ImapResponse &r : untagged)
    if (r.kind == ImapResponse::Kind::MailboxStatus && r.mailboxStatus && sameFolder(r.mailboxStatus->path))
      out.items += r.mailboxStatus->items;
  co_return out;
}

// The charset is sent only when given. Numbers from several SEARCH responses are joined, and no
// match gives an empty list.
QCoro::Task<QList<quint32>> ImapClient::uidSearch(QString criteria, QString charset) {
  ImapCommand command("UID SEARCH");
  if (!charset.isEmpty()) command.raw(" CHARSET " + checkedAtom(charset, "кодировка поиска"));
  command.searchCriteria(criteria.toUtf8());
  QList<ImapResponse> untagged;
  co_await execute(std::move(command), &untagged);
  QList<quint32> out;
  for (const ImapResponse &r : untagged)
    if (r.kind == ImapResponse::Kind::Search) out.append(r.numbers);
  co_return out;
}

QCoro::Task<QList<ImapFetchData>> ImapClient::fetch(QString sequenceSet, QString items,
                                                    std::optional<qsizetype> answerBudget) {
  // Both arguments are written raw into the command, so they are checked before anything is sent.
  checkSet(sequenceSet);
  const QByteArray itemBytes = items.toUtf8();
  checkImapFetchItems(itemBytes);
  ImapCommand command("FETCH");
  command.raw(" " + sequenceSet.toLatin1() + " " + itemBytes);
  if (answerBudget) command.answerBudget(*answerBudget);
  QList<ImapResponse> untagged;
  co_await execute(std::move(command), &untagged);
  QList<ImapFetchData> out;
  // A server may add FETCH responses nobody asked for, such as flag changes, so the result can
  // hold other messages too.
  for (ImapResponse &r : untagged)
    if (r.kind == ImapResponse::Kind::Fetch && r.fetch) out.append(std::move(*r.fetch));
  co_return out;
}

QCoro::Task<QList<ImapFetchData>>
ImapClient::uidFetch(QString uidSet, QString items, std::optional<qsizetype> answerBudget, ImapOverBudget overBudget) {
  checkSet(uidSet);
  const QByteArray itemBytes = items.toUtf8();
  checkImapFetchItems(itemBytes);
  ImapCommand command("UID FETCH");
  command.raw(" " + uidSet.toLatin1() + " " + itemBytes);
  // The overBudget choice takes effect only together with a budget.
  if (answerBudget) command.answerBudget(*answerBudget, overBudget);
  QList<ImapResponse> untagged;
  co_await execute(std::move(command), &untagged);
  QList<ImapFetchData> out;
  // Entries without a UID are left out, since a caller could not tell which message they belong
  // to.
  for (ImapResponse &r : untagged)
    if (r.kind == ImapResponse::Kind::Fetch && r.fetch && r.fetch->uid) out.append(std::move(*r.fetch));
  co_return out;
}

// Delivers messages as they arrive instead of keeping the whole answer in memory. The handler runs
// while input is being processed and the command is still open, so starting another command from
// it ends in begin()'s logic_error. An exception it throws surfaces here after the answer is
// complete.
QCoro::Task<> ImapClient::uidFetchEach(QString uidSet, QString items, MessageHandler onMessage,
                                       std::optional<qsizetype> answerBudget) {
  checkSet(uidSet);
  const QByteArray itemBytes = items.toUtf8();
  checkImapFetchItems(itemBytes);
  ImapCommand command("UID FETCH");
  command.raw(" " + uidSet.toLatin1() + " " + itemBytes);
  if (answerBudget) command.answerBudget(*answerBudget);
  co_await execute(std::move(command), nullptr, {}, std::nullopt, std::move(onMessage));
}

QCoro::Task<QList<ImapFetchData>> ImapClient::uidStore(QString uidSet, QString action, QList<QByteArray> flags) {
  checkSet(uidSet);
  // "+FLAGS" adds, "-FLAGS" removes and "FLAGS" replaces; ".SILENT" asks the server not to send
  // the new flags back.
  static const QRegularExpression actions(QStringLiteral("^[+-]?FLAGS(\\.SILENT)?$"),
                                          QRegularExpression::CaseInsensitiveOption);
  if (!actions.match(action).hasMatch()) throw std::invalid_argument("Недопустимое действие STORE");
  for (const QByteArray &flag : flags)
    if (!isImapFlag(flag)) throw std::invalid_argument("Недопустимый флаг: " + flag.toStdString());
  ImapCommand command("UID STORE");
  // An empty flag list is sent as "()", which together with plain "FLAGS" clears the flags.
  command.raw(" " + uidSet.toLatin1() + " " + action.toLatin1() + " (" + flags.join(' ') + ")");
  QList<ImapResponse> untagged;
  co_await execute(std::move(command), &untagged);
  QList<ImapFetchData> out;
  for (ImapResponse &r : untagged)
    if (r.kind == ImapResponse::Kind::Fetch && r.fetch) out.append(std::move(*r.fetch));
  co_return out;
}

QCoro::Task<ImapCopyResult> ImapClient::uidCopy(QString uidSet, QString targetPath) {
  checkSet(uidSet);
  ImapCommand command("UID COPY");
  command.raw(" " + uidSet.toLatin1()).string(targetPath);
  const ImapResponse done = co_await execute(std::move(command));
  // The new UIDs come from the COPYUID code of the tagged answer.
  co_return ImapCopyResult{parseCopyUid(done.code)};
}

QCoro::Task<ImapCopyResult> ImapClient::uidMove(QString uidSet, QString targetPath) {
  checkSet(uidSet);
  ImapCommand command("UID MOVE");
  command.raw(" " + uidSet.toLatin1()).string(targetPath);
  QList<ImapResponse> untagged;
  const ImapResponse done = co_await execute(std::move(command), &untagged);
  // RFC 6851 sends COPYUID in an untagged OK before the expunges.
  ImapCopyResult result{parseCopyUid(done.code)};
  // The tagged answer has priority; the untagged ones are consulted until one yields a COPYUID.
  for (const ImapResponse &r : untagged)
    if (!result.copyUid && r.kind == ImapResponse::Kind::Status) result.copyUid = parseCopyUid(r.code);
  co_return result;
}

// Unlike expunge(), this removes only messages that are both marked deleted and in the given set.
QCoro::Task<> ImapClient::uidExpunge(QString uidSet) {
  checkSet(uidSet);
  ImapCommand command("UID EXPUNGE");
  command.raw(" " + uidSet.toLatin1());
  co_await execute(std::move(command));
}

// Returns sequence numbers as the server reported them. Each one refers to the folder after the
// previous removal, so 3, 3 means the messages first numbered 3 and 4.
QCoro::Task<QList<quint32>> ImapClient::expunge() {
  QList<ImapResponse> untagged;
  co_await execute(ImapCommand("EXPUNGE"), &untagged);
  QList<quint32> out;
  for (const ImapResponse &r : untagged)
    if (r.kind == ImapResponse::Kind::Expunge) out.append(r.number);
  co_return out;
}

QCoro::Task<ImapAppendResult> ImapClient::append(QString path, QByteArray message, QList<QByteArray> flags,
                                                 std::optional<QDateTime> internalDate) {
  for (const QByteArray &flag : flags)
    if (!isImapFlag(flag)) throw std::invalid_argument("Недопустимый флаг: " + flag.toStdString());
  ImapCommand command("APPEND");
  command.string(path);
  if (!flags.isEmpty()) command.raw(" (" + flags.join(' ') + ")");
  // Without a valid date the argument is left out and the server uses the time of arrival.
  if (internalDate && internalDate->isValid()) command.raw(" \"" + internalDateText(*internalDate) + "\"");
  // The message has to be the last argument, after flags and date.
  command.literal(std::move(message));
  const ImapResponse done = co_await execute(std::move(command));
  co_return ImapAppendResult{parseAppendUid(done.code)};
}

// Gives the server an occasion to report new or removed messages, which handle() then signals.
QCoro::Task<> ImapClient::noop() { co_await execute(ImapCommand("NOOP")); }

// Returns as soon as the server accepts, leaving the command open. Until done() ends it, begin()
// refuses other commands.
QCoro::Task<> ImapClient::idle(std::chrono::milliseconds acceptTimeout) {
  const std::shared_ptr<Pending> pending = begin();
  m_transport.sendLine(pending->tag + " IDLE");
  auto accepting =
      m_transport.waitUntil([&] { return !pending->continuations.isEmpty() || pending->done; }, acceptTimeout,
                            [] { return imapTimeout("Сервер IMAP не принял IDLE вовремя"); }, true);
  co_await accepting;
  m_transport.ensureUsable();
  // A tagged answer in place of "+" means that IDLE did not start, whatever its status.
  if (pending->done) {
    const ImapResponse &done = *pending->done;
    throw ImapCommandError(done.status, done.code, done.text,
                           QStringLiteral("Сервер IMAP отклонил команду IDLE: %1").arg(describeStatus(done)));
  }
  pending->continuations.clear();
  // From here on isIdling() is true and handle() stops collecting untagged responses.
  pending->idle = true;
}

// Does nothing when no IDLE is open. The local pointer keeps the command alive while waiting, even
// if m_pending changes.
QCoro::Task<> ImapClient::done() {
  const std::shared_ptr<Pending> pending = m_pending;
  if (!pending || !pending->idle) co_return;
  // The server may have ended the IDLE itself; then no DONE is sent and just the result is
  // checked.
  if (!pending->done) {
    m_transport.ensureUsable();
    m_transport.sendLine("DONE");
    auto ending = m_transport.waitUntil([&] { return pending->done.has_value(); }, m_timeout,
                                        [] { return imapTimeout("Сервер IMAP не завершил IDLE вовремя"); }, true);
    co_await ending;
  }
  const ImapResponse &done = *pending->done;
  // Cleared only if it is still this IDLE, so a newer command is left in place.
  if (m_pending == pending) m_pending.reset();
  if (done.status != ImapResponse::Status::Ok)
    throw ImapCommandError(done.status, done.code, done.text,
                           QStringLiteral("Сервер IMAP отклонил команду IDLE: %1").arg(describeStatus(done)));
}

QCoro::Task<> ImapClient::logout(std::chrono::milliseconds timeout) {
  if (!isConnected()) {
    disconnectFromServer();
    co_return;
  }
  if (isIdling()) {
    // The IDLE's own completion arrives before LOGOUT's and is ignored.
    m_transport.sendLine("DONE");
    // Dropping the IDLE lets begin() accept LOGOUT without waiting for the IDLE's end.
    m_pending.reset();
  } else if (m_pending && !m_pending->done) {
    disconnectFromServer(); // another command is in flight: nothing orderly is possible
    co_return;
  }
  try {
    co_await execute(ImapCommand("LOGOUT"), nullptr, {}, timeout);
  } catch (const ImapConnectionLost &) {
    // The server may close right after its BYE.
  }
  disconnectFromServer();
}

// For callers that cannot handle an error: whatever logout() throws is swallowed, and the
// connection is closed in either case.
QCoro::Task<> ImapClient::closeQuietly(std::chrono::milliseconds timeout) {
  try {
    co_await logout(timeout);
  } catch (...) {
  }
  disconnectFromServer();
}

void ImapClient::disconnectFromServer() { m_transport.close(); }

} // namespace olvik
