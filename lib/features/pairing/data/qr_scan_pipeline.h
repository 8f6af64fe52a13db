#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVideoFrame>

class QVideoSink;

namespace olvik {

// Reads QR codes from a stream of camera frames: one frame at a time is
// decoded on a worker thread, and frames that come meanwhile are dropped, so
// a slow decode never queues work or holds the UI thread. Each frame with at
// least one code gives one `detected` batch, in the reader's order. Lives on
// the UI thread with its screen; a decode still running when it goes ends in
// the thread pool and its result is dropped.
class QrScanPipeline : public QObject {
  Q_OBJECT

public:
  explicit QrScanPipeline(QObject *parent = nullptr);
  ~QrScanPipeline() override;

  // Follows the frames of `sink` (the camera view's); none stops following.
  void setVideoSink(QVideoSink *sink);
  void offer(const QVideoFrame &frame);
  void offerImage(const QImage &image);
  bool busy() const { return m_watcher.isRunning(); }

Q_SIGNALS:
  void detected(const QStringList &codes);
  // A decode finished (with or without codes): for tests that wait on frames.
  void frameDone();

private:
  QPointer<QVideoSink> m_sink;
  QFutureWatcher<QStringList> m_watcher;
};

} // namespace olvik
