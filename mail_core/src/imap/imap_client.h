#pragma once

#include "imap/imap_command.h"
#include "imap/imap_parser.h"
#include "imap/imap_response.h"
#include "util/mail_transport.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;

namespace olvik {

// What SELECT reported about the folder (RFC 3501 section 6.3.1).
struct ImapSelectInfo {
  quint32 exists = 0;
  quint32 recent = 0;
  std::optional<quint32> uidValidity;
  std::optional<quint32> uidNext;
  std::optional<quint32> unseen;
  std::optional<quint64> highestModSeq;
  QList<QByteArray> flags;
  QList<QByteArray> permanentFlags;
  bool readOnly = false;
  bool operator==(const ImapSelectInfo &) const = default;
};

// One folder of a LIST answer, with the name decoded for display.
struct ImapFolder {
  QString path;        // raw, as commands take it
  QString name;        // the last path component, modified UTF-7 decoded
  QString displayPath; // the whole path, decoded
  QString delimiter;   // empty for a flat namespace
  QList<QByteArray> attributes;
  bool hasAttribute(QByteArrayView attribute) const; // case-insensitive ("\\Noselect")
  bool operator==(const ImapFolder &) const = default;
};

// The outcome of UID COPY / UID MOVE: COPYUID when the server has UIDPLUS.
struct ImapCopyResult {
  std::optional<ImapCopyUid> copyUid;
};

struct ImapAppendResult {
  std::optional<ImapAppendUid> appendUid;
};

// An IMAP4rev1 client over one TLS connection (RFC 3501, with IDLE, MOVE,
// UIDPLUS, LITERAL+, SASL-IR and Gmail's items). Every command is a coroutine
// that completes with the server's tagged OK, fails with ImapCommandError on
// NO/BAD, ImapConnectionLost when the connection drops, ImapTimeout when the
// server is silent longer than the response time-out (the connection is then
// closed), ImapProtocolError on malformed answers. One command at a time: the
// caller serialises (a second call while one runs throws std::logic_error);
// IDLE is the exception, see idle(). Lives on the thread that created it
// (the event loop); delete it only when no command is running.
class ImapClient : public QObject {
  Q_OBJECT

public:
  using Security = TransportSecurity;
  static constexpr std::chrono::milliseconds kDefaultTimeout{60'000};

  explicit ImapClient(QObject *parent = nullptr);
  ~ImapClient() override;

  // Limit on every wait for the server: connecting, the TLS handshake, and the
  // silence between bytes of an answer. Default kDefaultTimeout.
  void setResponseTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
  std::chrono::milliseconds responseTimeout() const { return m_timeout; }

  // Connects and reads the greeting. Tls: TLS from the first byte. StartTls:
  // plain connection, then STARTTLS, which is required (a server that does not
  // offer or refuses it fails with ImapConnectError). The certificate chain is
  // checked against the configuration's CA certificates and the host name
  // against peerVerifyName (default: host). Capabilities are read afterwards.
  QCoro::Task<> connectToServer(QString host, quint16 port, Security security,
                                QSslConfiguration ssl = QSslConfiguration::defaultConfiguration(),
                                QString peerVerifyName = {});
  // Uses an already connected, trusted transport (an in-process pipe in tests)
  // and reads the greeting from it. The client does not own the device.
  QCoro::Task<> connectToDevice(QIODevice *device);

  // LOGIN (RFC 3501 section 6.2.3). A refusal throws ImapAuthenticationError.
  QCoro::Task<> login(QString user, QString password);
  // AUTHENTICATE XOAUTH2 with the initial response inline when SASL-IR is
  // announced. On an error continuation the client answers with an empty line
  // and the following NO throws ImapAuthenticationError.
  QCoro::Task<> authenticateXOAuth2(QString user, QString accessToken);

  // CAPABILITY (RFC 3501 section 6.1.1); refreshes capabilities().
  QCoro::Task<QList<QByteArray>> capability();
  // The names last announced, upper-cased ("IMAP4REV1", "IDLE", "AUTH=PLAIN").
  const QList<QByteArray> &capabilities() const { return m_capabilities; }
  bool hasCapability(QByteArrayView name) const; // case-insensitive

  // LIST (RFC 3501 section 6.3.8) with the reference and pattern as given.
  QCoro::Task<QList<ImapFolder>> list(QString reference, QString pattern);
  // SELECT (RFC 3501 section 6.3.1) of a raw path. After it, EXISTS and EXPUNGE
  // responses raise messageCountChanged.
  QCoro::Task<ImapSelectInfo> select(QString path);
  // STATUS (RFC 3501 section 6.3.10) of a raw path for the named items, e.g.
  // {"UIDNEXT"}; the figures the server reported, by item name.
  QCoro::Task<ImapMailboxStatus> status(QString path, QList<QByteArray> items);
  // The folder selected last and its state, kept up to date by EXISTS/EXPUNGE.
  const std::optional<QString> &selectedPath() const { return m_selectedPath; }
  quint32 messageCount() const { return m_exists; }

  // UID SEARCH (RFC 3501 section 6.4.4) with criteria as text, e.g.
  // "HEADER Message-ID \"<a@b>\"". Quoted strings in it are re-sent as literals when
  // they hold non-ASCII or control bytes. With a charset: "CHARSET <charset> …".
  QCoro::Task<QList<quint32>> uidSearch(QString criteria, QString charset = {});
  // FETCH by sequence numbers / UID FETCH (RFC 3501 sections 6.4.5, 6.4.8) with
  // a set such as "1:*" or imapSequenceSet(…) and an item list as text such as
  // "(UID FLAGS BODY.PEEK[HEADER.FIELDS (LIST-ID)])". Returns the FETCH responses in
  // the server's order; uidFetch keeps only those that carry a UID. A budget
  // caps the literal bytes of each response (see ImapCommand::answerBudget):
  // an answer that announces more fails with ImapProtocolError, or, for
  // uidFetch with ImapOverBudget::cut, comes back cut and marked.
  QCoro::Task<QList<ImapFetchData>> fetch(QString sequenceSet, QString items,
                                          std::optional<qsizetype> answerBudget = std::nullopt);
  QCoro::Task<QList<ImapFetchData>> uidFetch(QString uidSet, QString items,
                                             std::optional<qsizetype> answerBudget = std::nullopt,
                                             ImapOverBudget overBudget = ImapOverBudget::fail);
  // UID FETCH that hands each message carrying a UID to onMessage as soon as
  // its response is in, instead of collecting them, so that the caller's work
  // on one message overlaps the arrival of the next. onMessage runs inside the
  // read handler and must not use the client; an exception it throws ends the
  // command with that error once the server has completed it.
  using MessageHandler = std::function<void(ImapFetchData)>;
  QCoro::Task<> uidFetchEach(QString uidSet, QString items, MessageHandler onMessage,
                             std::optional<qsizetype> answerBudget = std::nullopt);
  // UID STORE (RFC 3501 section 6.4.6). action is "+FLAGS", "-FLAGS" or "FLAGS",
  // optionally with ".SILENT". Returns the FETCH responses the server sent back.
  QCoro::Task<QList<ImapFetchData>> uidStore(QString uidSet, QString action, QList<QByteArray> flags);
  // UID COPY (RFC 3501 section 6.4.7) and UID MOVE (RFC 6851) to a raw path.
  QCoro::Task<ImapCopyResult> uidCopy(QString uidSet, QString targetPath);
  QCoro::Task<ImapCopyResult> uidMove(QString uidSet, QString targetPath);
  // UID EXPUNGE (RFC 4315 section 2.1); needs UIDPLUS.
  QCoro::Task<> uidExpunge(QString uidSet);
  // EXPUNGE (RFC 3501 section 6.4.3); the sequence numbers expunged.
  QCoro::Task<QList<quint32>> expunge();
  // APPEND (RFC 3501 section 6.3.11) of a whole message as a literal.
  QCoro::Task<ImapAppendResult> append(QString path, QByteArray message, QList<QByteArray> flags = {},
                                       std::optional<QDateTime> internalDate = std::nullopt);
  // NOOP (RFC 3501 section 6.1.2); updates arrive as events.
  QCoro::Task<> noop();

  // IDLE (RFC 2177): completes once the server accepts it ("+"), within
  // acceptTimeout. While idling, updates arrive only as events and the only
  // commands allowed are done() and logout(). If the server ends IDLE itself,
  // isIdling() turns false.
  QCoro::Task<> idle(std::chrono::milliseconds acceptTimeout = std::chrono::seconds(30));
  // DONE: ends IDLE and waits for its completion.
  QCoro::Task<> done();
  bool isIdling() const;

  // LOGOUT (RFC 3501 section 6.1.3); ends IDLE first when idling. Then disconnects.
  QCoro::Task<> logout(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // LOGOUT with its limit, then disconnect; every failure swallowed. Never throws.
  QCoro::Task<> closeQuietly(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Drops the connection at once; a running command fails with ImapConnectionLost.
  void disconnectFromServer();
  bool isConnected() const;
  // The host given to connectToServer (empty for a device), for failure texts.
  const QString &host() const { return m_host; }

Q_SIGNALS:
  // The selected folder's message count changed (EXISTS or EXPUNGE), solicited or not.
  void messageCountChanged(quint32 before, quint32 after);
  // The connection dropped or the server said BYE; emitted once.
  void connectionLost();

private:
  struct Pending;
  using ContinuationHandler = std::function<void(const ImapResponse &)>;

  // Sends a command and waits for its tagged completion; NO/BAD throw
  // ImapCommandError (or what makeError builds). The untagged responses that
  // arrived meanwhile are returned through untagged.
  QCoro::Task<ImapResponse> execute(ImapCommand command, QList<ImapResponse> *untagged = nullptr,
                                    ContinuationHandler onContinuation = {},
                                    std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                                    MessageHandler onMessage = {});
  QCoro::Task<> readGreeting();
  QCoro::Task<> refreshCapabilities(ImapResponse done);
  void onReceived(const QByteArray &bytes);
  void handle(ImapResponse response);
  std::shared_ptr<Pending> begin();
  bool supportsLiteralPlus(qsizetype size) const;

  MailTransport m_transport;
  QString m_host;
  ImapParser m_parser;
  std::shared_ptr<Pending> m_pending;
  std::optional<ImapResponse> m_greeting;
  bool m_awaitingGreeting = false;
  bool m_discardBuffered = false;
  QList<QByteArray> m_capabilities;
  std::optional<QString> m_selectedPath;
  quint32 m_exists = 0;
  quint32 m_tagCounter = 0;
  bool m_selecting = false;
  std::chrono::milliseconds m_timeout = kDefaultTimeout;
};

} // namespace olvik
