/*
 * Follows whether the system has a video input and takes single photos with the default one. A
 * photo is one coroutine: it starts the camera, shoots once when the capture is ready, and waits
 * for a single signal that stands for both success and failure.
 */
#include "core/camera/system_camera.h"

#include <QCamera>
#include <QCoroSignal>
#include <QDateTime>
#include <QDir>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QStandardPaths>

#include <stdexcept>

namespace olvik {

SystemCameraPresence::SystemCameraPresence(QObject *parent) : CameraPresence(parent) {
  connect(&m_devices, &QMediaDevices::videoInputsChanged, this, &SystemCameraPresence::update);
  m_available = !QMediaDevices::videoInputs().isEmpty();
}

void SystemCameraPresence::update() {
  const bool available = !QMediaDevices::videoInputs().isEmpty();
  // The list also changes when a second camera comes or goes; only the step between none and some
  // is announced.
  if (available == m_available) return;
  m_available = available;
  Q_EMIT availableChanged();
}

QCoro::Task<std::optional<QString>> SystemCameraCapture::takePhoto() {
  if (QMediaDevices::videoInputs().isEmpty()) throw std::runtime_error("Камера недоступна.");
  const QString folder =
      QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation)).filePath(QStringLiteral("olvik-camera"));
  if (!QDir().mkpath(folder)) throw std::runtime_error("Не удалось сохранить снимок.");
  const QString path = QDir(folder).filePath(
      QStringLiteral("Фото %1.jpg").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"))));

  QCamera camera(QMediaDevices::defaultVideoInput());
  QImageCapture capture;
  capture.setFileFormat(QImageCapture::JPEG);
  QMediaCaptureSession session;
  session.setCamera(&camera);
  session.setImageCapture(&capture);
  // Declared after the camera objects, so it is destroyed before them, which cuts the connections
  // whose lambdas refer to it.
  CameraCaptureOutcome outcome;
  QObject::connect(&capture, &QImageCapture::imageSaved, &outcome, [&outcome](int, const QString &saved) {
    outcome.path = saved;
    Q_EMIT outcome.done();
  });
  QObject::connect(&capture, &QImageCapture::errorOccurred, &outcome, [&outcome] {
    outcome.failed = true;
    Q_EMIT outcome.done();
  });
  QObject::connect(&camera, &QCamera::errorOccurred, &outcome, [&outcome] {
    outcome.failed = true;
    Q_EMIT outcome.done();
  });
  // Readiness may change again after the shot, so this flag keeps it to one picture per call.
  bool requested = false;
  const auto shoot = [&capture, &requested, path] {
    if (requested || !capture.isReadyForCapture()) return;
    requested = true;
    capture.captureToFile(path);
  };
  QObject::connect(&capture, &QImageCapture::readyForCaptureChanged, &capture, shoot);
  camera.start();
  // If the capture is ready already, no change signal would follow, so it is tried at once;
  // otherwise this call does nothing.
  shoot();
  co_await qCoro(&outcome, &CameraCaptureOutcome::done);
  camera.stop();
  if (outcome.failed) throw std::runtime_error("Камера недоступна.");
  // An empty path becomes no photo, which is not an error.
  co_return outcome.path.isEmpty() ? std::optional<QString>() : std::optional<QString>(outcome.path);
}

} // namespace olvik
