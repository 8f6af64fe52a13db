#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace olvik {

// Whether this computer has a camera at all, kept up to date as cameras come
// and go. The screens that use a camera show it only while one exists. UI thread.
class CameraPresence : public QObject {
  Q_OBJECT

public:
  using QObject::QObject;
  virtual bool available() const = 0;

Q_SIGNALS:
  void availableChanged();
};

// Takes one still photo with the default camera and keeps it as a JPEG file.
// UI thread; one shot at a time.
class CameraCapture {
public:
  virtual ~CameraCapture() = default;
  // The JPEG's path, or none when no photo was taken. Fails with a
  // runtime_error carrying a Russian message when the camera fails.
  virtual QCoro::Task<std::optional<QString>> takePhoto() = 0;
};

} // namespace olvik
