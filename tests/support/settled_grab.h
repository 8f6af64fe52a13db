#pragma once

#include <QDeadlineTimer>
#include <QImage>
#include <QQuickWindow>
#include <QSignalSpy>

namespace olvik::test {

// Draws `window` frame after frame until two frames in a row look the same and
// gives that picture: layouts that take a few passes, images that load and
// animations that end have all shown by then. Something that never stops
// moving (a spinner) gives the last frame after `ms`.
inline QImage settledGrab(QQuickWindow &window, int ms = 5000) {
  const QDeadlineTimer deadline(ms);
  QImage previous;
  while (true) {
    QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
    window.update();
    if (swapped.isEmpty()) swapped.wait(1000);
    QImage image = window.grabWindow();
    if (image == previous || deadline.hasExpired()) return image;
    previous = std::move(image);
  }
}

} // namespace olvik::test
