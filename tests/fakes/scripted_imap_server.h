#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>

namespace olvik::test {

// A loopback IMAP peer for what Dovecot does not speak (Gmail's extensions, a
// server without MOVE or IDLE). Each complete command (synchronising literals
// included, answered with "+") goes to the handler with its tag; the handler
// writes the answer through the session. Every command is recorded.
class ScriptedImapServer {
public:
  class Session {
  public:
    explicit Session(QTcpSocket *socket) : m_socket(socket) {}
    void send(const QByteArray &line) { m_socket->write(line + "\r\n"); }
    void drop() { m_socket->abort(); }

  private:
    QTcpSocket *m_socket;
  };
  // (session, tag, command without the tag); the handler answers, tagged line included.
  using Handler = std::function<void(Session &, const QByteArray &, const QByteArray &)>;

  ScriptedImapServer(QByteArray capabilities, Handler handler)
      : m_capabilities(std::move(capabilities)), m_handler(std::move(handler)) {
    m_server.listen(QHostAddress::LocalHost);
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
      while (QTcpSocket *socket = m_server.nextPendingConnection()) accept(socket);
    });
  }

  quint16 port() const { return m_server.serverPort(); }
  // Drops every connection at once, as a failing server or network would.
  void dropAll() {
    for (const QPointer<QTcpSocket> &socket : std::as_const(m_sockets))
      if (socket) socket->abort();
  }
  const QList<QByteArray> &commands() const { return m_commands; }
  // The commands (without their tags) that begin with the prefix, in order.
  QList<QByteArray> commandsStartingWith(QByteArrayView prefix) const {
    QList<QByteArray> found;
    for (const QByteArray &line : m_commands) {
      const QByteArray command = line.mid(line.indexOf(' ') + 1);
      if (command.startsWith(prefix)) found.append(command);
    }
    return found;
  }
  // The client side of a fresh connection, connected (for ImapClient::connectToDevice).
  std::unique_ptr<QTcpSocket> connectClient() {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port());
    socket->waitForConnected(5000);
    return socket;
  }

private:
  struct Connection {
    QByteArray buffer;
    QByteArray command;
    qsizetype literalLeft = 0;
  };

  void accept(QTcpSocket *socket) {
    m_sockets.append(socket);
    auto connection = std::make_shared<Connection>();
    socket->write("* OK [CAPABILITY " + m_capabilities + "] scripted server ready\r\n");
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, connection] {
      connection->buffer += socket->readAll();
      process(socket, *connection);
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  }

  void process(QTcpSocket *socket, Connection &c) {
    while (true) {
      if (c.literalLeft > 0) {
        if (c.buffer.size() < c.literalLeft) return;
        c.command += c.buffer.left(c.literalLeft);
        c.buffer.remove(0, c.literalLeft);
        c.literalLeft = 0;
      }
      const qsizetype end = c.buffer.indexOf("\r\n");
      if (end < 0) return;
      QByteArray line = c.buffer.left(end);
      c.buffer.remove(0, end + 2);
      c.command += line;
      if (line.endsWith('}')) {
        const qsizetype open = line.lastIndexOf('{');
        QByteArray count = line.mid(open + 1, line.size() - open - 2);
        const bool nonSync = count.endsWith('+');
        if (nonSync) count.chop(1);
        c.command += "\r\n";
        c.literalLeft = count.toLongLong();
        if (!nonSync) socket->write("+ go on\r\n");
        continue;
      }
      const QByteArray command = c.command;
      c.command.clear();
      dispatch(socket, command);
    }
  }

  void dispatch(QTcpSocket *socket, const QByteArray &line) {
    m_commands.append(line);
    if (qEnvironmentVariableIsSet("SCRIPTED_IMAP_TRACE")) qWarning("C: %s", line.constData());
    const qsizetype space = line.indexOf(' ');
    const QByteArray tag = space < 0 ? line : line.left(space);
    const QByteArray command = space < 0 ? QByteArray() : line.mid(space + 1);
    Session session(socket);
    if (line == "DONE") {
      m_handler(session, QByteArray(), line);
      return;
    }
    if (command.startsWith("LOGOUT")) {
      session.send("* BYE bye");
      session.send(tag + " OK LOGOUT completed");
      socket->disconnectFromHost();
      return;
    }
    m_handler(session, tag, command);
  }

  QTcpServer m_server;
  QByteArray m_capabilities;
  Handler m_handler;
  QList<QByteArray> m_commands;
  QList<QPointer<QTcpSocket>> m_sockets;
};

} // namespace olvik::test
