#pragma once

// The bare side of the synchronisation benchmarks: the commands our client
// sent, recorded on the wire, and a minimal client that sends the same
// commands and only reads each answer to its tagged end (no parsing, no
// decoding), keeping our client's pipelining: a command goes out once as many
// commands have completed as had when our client sent it.

#include <QByteArray>
#include <QElapsedTimer>
#include <QIODevice>
#include <QList>
#include <QPointer>
#include <QSslSocket>

#include <memory>
#include <stdexcept>

namespace olvik::bench {

// One connection's commands, each with the number of tagged completions our
// client had read when it sent it.
struct RecordedConnection {
  struct Command {
    QByteArray text; // without tag and CRLF; literals included as sent
    int afterCompletions = 0;
  };
  QList<Command> commands;
  QByteArray user; // the login name the commands were recorded with
};

// Counts tagged completions ("\r\n<tag-letter><digits> ") in a stream read in
// pieces. Mail text may hold such a line only by rare chance; the baseline
// client trusts the same.
class TaggedLineCounter {
public:
  explicit TaggedLineCounter(char tagLetter) : m_letter(tagLetter) {}

  // Returns how many tagged lines ended in `bytes` (counted at their CRLF).
  int feed(QByteArrayView bytes) {
    int done = 0;
    for (const char c : bytes) {
      switch (m_state) {
      case State::lineStart: m_state = c == m_letter ? State::tagLetter : State::inLine; break;
      case State::tagLetter: m_state = c >= '0' && c <= '9' ? State::tagDigits : State::inLine; break;
      case State::tagDigits:
        if (c == ' ')
          m_state = State::tagged;
        else if (c < '0' || c > '9')
          m_state = State::inLine;
        break;
      case State::tagged:
      case State::inLine: break;
      }
      if (c == '\n') {
        if (m_state == State::tagged) ++done;
        m_state = State::lineStart;
      }
    }
    return done;
  }

private:
  enum class State { lineStart, tagLetter, tagDigits, tagged, inLine };
  char m_letter;
  State m_state = State::lineStart;
};

// Passes a connected socket through to ImapClient::connectToDevice while
// recording each command it writes. ImapClient tags with 'a' and a number.
class RecordingDevice : public QIODevice {
public:
  RecordingDevice(QSslSocket *socket, RecordedConnection *record) : m_socket(socket), m_record(record) {
    m_socket->setParent(this);
    connect(m_socket, &QIODevice::readyRead, this, [this] { Q_EMIT readyRead(); });
    connect(m_socket, &QIODevice::bytesWritten, this, [this](qint64 n) { Q_EMIT bytesWritten(n); });
    connect(m_socket, &QAbstractSocket::disconnected, this, [this] { Q_EMIT readChannelFinished(); });
    open(QIODevice::ReadWrite | QIODevice::Unbuffered);
  }

  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override { return m_socket->bytesAvailable() + QIODevice::bytesAvailable(); }
  qint64 bytesToWrite() const override { return m_socket->bytesToWrite(); }

protected:
  qint64 readData(char *data, qint64 size) override {
    const qint64 n = m_socket->read(data, size);
    if (n > 0) m_completions += m_counter.feed(QByteArrayView(data, n));
    return n;
  }

  qint64 writeData(const char *data, qint64 size) override {
    m_pending.append(data, size);
    takeCommands();
    const qint64 n = m_socket->write(data, size);
    m_socket->flush();
    return n;
  }

private:
  // Cuts complete commands ("tag text CRLF", with "{n}"/"{n+}" literals) off
  // the written bytes.
  void takeCommands() {
    for (;;) {
      qsizetype at = 0;
      for (;;) {
        const qsizetype end = m_pending.indexOf("\r\n", at);
        if (end < 0) return;
        const QByteArray line = m_pending.mid(at, end - at);
        qsizetype literal = -1;
        if (line.endsWith('}')) {
          const qsizetype open = line.lastIndexOf('{');
          bool ok = false;
          literal = line.mid(open + 1, line.size() - open - 2 - (line.endsWith("+}") ? 1 : 0)).toLongLong(&ok);
          if (!ok) literal = -1;
        }
        if (literal < 0) {
          at = end + 2;
          break;
        }
        if (m_pending.size() < end + 2 + literal) return;
        at = end + 2 + literal;
      }
      const QByteArray command = m_pending.left(at - 2);
      m_pending.remove(0, at);
      const qsizetype space = command.indexOf(' ');
      // Continuation lines (DONE, an empty SASL answer) carry no tag.
      if (space > 0 && command.startsWith('a')) m_record->commands.append({command.mid(space + 1), m_completions});
    }
  }

  QSslSocket *m_socket;
  RecordedConnection *m_record;
  QByteArray m_pending;
  TaggedLineCounter m_counter{'a'};
  int m_completions = 0;
};

// The bare client: implicit TLS, the greeting, then the recorded commands.
// Blocking calls only; it runs no event loop of its own.
class BareImapClient {
public:
  BareImapClient(const QString &host, int port, const QSslConfiguration &ssl) {
    m_socket.setSslConfiguration(ssl);
    m_socket.setReadBufferSize(0);
    m_socket.connectToHostEncrypted(host, quint16(port));
    if (!m_socket.waitForEncrypted(30000)) throw std::runtime_error("bare client: no TLS session");
    while (!m_greeted) readSome();
  }

  // Sends every command of the connection in order, each once as many answers
  // have ended as had for our client, then reads to the last tagged end.
  // With answers, each command's whole answer is kept in it (for recordings).
  // The login is made as `user` in place of the recorded one.
  qint64 replay(const RecordedConnection &connection, const QByteArray &user, QList<QByteArray> *answers = nullptr) {
    m_answers = answers;
    int sent = 0;
    for (const RecordedConnection::Command &command : connection.commands) {
      while (m_completed < command.afterCompletions) readSome();
      QByteArray text = command.text;
      if (text.startsWith("LOGIN ")) text.replace(connection.user, user);
      m_socket.write("Z" + QByteArray::number(++sent) + ' ' + text + "\r\n");
      m_socket.flush();
    }
    while (m_completed < sent) readSome();
    m_answers = nullptr;
    return m_received;
  }

private:
  void readSome() {
    if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(30000))
      throw std::runtime_error("bare client: the server went silent");
    const QByteArray bytes = m_socket.readAll();
    m_received += bytes.size();
    if (!m_greeted) {
      m_greeting += bytes;
      const qsizetype end = m_greeting.indexOf("\r\n");
      if (end < 0) return;
      m_greeted = true;
      const QByteArray rest = m_greeting.mid(end + 2);
      if (!rest.isEmpty()) take(rest);
      return;
    }
    take(bytes);
  }

  void take(const QByteArray &bytes) {
    if (!m_answers) {
      m_completed += m_counter.feed(bytes);
      return;
    }
    // Recording: split the stream at the end of each tagged line.
    qsizetype from = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
      if (m_counter.feed(QByteArrayView(bytes).sliced(i, 1)) == 0) continue;
      m_current += bytes.mid(from, i + 1 - from);
      from = i + 1;
      m_answers->append(m_current);
      m_current.clear();
      ++m_completed;
    }
    m_current += bytes.mid(from);
  }

  QSslSocket m_socket;
  QByteArray m_greeting;
  bool m_greeted = false;
  TaggedLineCounter m_counter{'Z'};
  int m_completed = 0;
  qint64 m_received = 0;
  QList<QByteArray> *m_answers = nullptr;
  QByteArray m_current;
};

} // namespace olvik::bench
