#pragma once

#include "shared/domain/camera.h"

#include <QMediaDevices>

namespace olvik {

// Camera presence from the system's video inputs, following them live.
class SystemCameraPresence final : public CameraPresence {
  Q_OBJECT

public:
  explicit SystemCameraPresence(QObject *parent = nullptr);
  bool available() const override { return m_available; }

private:
  void update();

  QMediaDevices m_devices;
  bool m_available = false;
};

// The end of one capture: the saved file, or the camera's failure.
class CameraCaptureOutcome : public QObject {
  Q_OBJECT

public:
  QString path;
  bool failed = false;

Q_SIGNALS:
  void done();
};

// A still from the system's default camera, saved as a JPEG in a folder of
// the application's temporary files (the attachment is read from there when
// the message is sent).
class SystemCameraCapture final : public CameraCapture {
public:
  QCoro::Task<std::optional<QString>> takePhoto() override;
};

} // namespace olvik
