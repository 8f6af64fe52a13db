#include "features/pairing/data/qr_scan_pipeline.h"

#include "features/pairing/data/qr_codes.h"

#include <QVideoSink>
#include <QtConcurrent/QtConcurrentRun>

namespace olvik {

QrScanPipeline::QrScanPipeline(QObject *parent) : QObject(parent) {
  connect(&m_watcher, &QFutureWatcher<QStringList>::finished, this, [this] {
    const QStringList codes = m_watcher.result();
    if (!codes.isEmpty()) Q_EMIT detected(codes);
    Q_EMIT frameDone();
  });
}

// A decode still running finishes in the pool on its own copy of the frame;
// waiting for it here would hold the UI thread.
QrScanPipeline::~QrScanPipeline() { m_watcher.disconnect(this); }

void QrScanPipeline::setVideoSink(QVideoSink *sink) {
  if (m_sink == sink) return;
  if (m_sink) disconnect(m_sink, nullptr, this, nullptr);
  m_sink = sink;
  if (sink) connect(sink, &QVideoSink::videoFrameChanged, this, &QrScanPipeline::offer);
}

void QrScanPipeline::offer(const QVideoFrame &frame) {
  if (busy() || !frame.isValid()) return;
  // The frame is shared, not copied; turning it into an image is itself
  // work, so that happens on the worker too.
  m_watcher.setFuture(QtConcurrent::run([frame]() mutable { return decodeQrCodes(frame.toImage()); }));
}

void QrScanPipeline::offerImage(const QImage &image) {
  if (busy() || image.isNull()) return;
  m_watcher.setFuture(QtConcurrent::run([image] { return decodeQrCodes(image); }));
}

} // namespace olvik
