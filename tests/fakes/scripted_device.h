#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QMetaObject>

namespace olvik::test {

// An in-memory stand-in for a connected socket: the test plays the server.
// What the client writes collects in written(); serverSends() hands bytes to
// the client (readyRead is emitted from the event loop, as a socket does);
// serverCloses() ends the stream as a peer's close would. Event-loop thread only.
class ScriptedDevice : public QIODevice {
public:
  ScriptedDevice() { open(QIODevice::ReadWrite | QIODevice::Unbuffered); }

  void serverSends(const QByteArray &bytes) {
    m_incoming.append(bytes);
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT readyRead(); }, Qt::QueuedConnection);
  }
  void serverCloses() {
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT readChannelFinished(); }, Qt::QueuedConnection);
  }
  // Everything the client wrote so far, then forgets it.
  QByteArray takeWritten() { return std::exchange(m_written, QByteArray()); }
  const QByteArray &written() const { return m_written; }

  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override { return m_incoming.size() + QIODevice::bytesAvailable(); }

protected:
  qint64 readData(char *data, qint64 maxSize) override {
    const qint64 n = qMin(maxSize, qint64(m_incoming.size()));
    memcpy(data, m_incoming.constData(), size_t(n));
    m_incoming.remove(0, n);
    return n;
  }
  qint64 writeData(const char *data, qint64 size) override {
    m_written.append(data, size);
    return size;
  }

private:
  QByteArray m_incoming;
  QByteArray m_written;
};

} // namespace olvik::test
