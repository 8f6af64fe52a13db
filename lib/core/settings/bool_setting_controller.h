#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace olvik {

class PreferencesStore;

// A yes/no setting as observable state over one preference key: the stored
// boolean, else the key's default. Reads the store once, when made (a value of
// another type throws there); `set` changes the state and tells listeners at
// once, and its task completes when the store has the value on disk (the
// write's failure reaches the awaiting caller only). Event-loop thread; lives
// as long as the container that holds it.
class BoolSettingController : public QObject {
  Q_OBJECT
public:
  bool value() const { return m_value; }
  QCoro::Task<> set(bool value);

Q_SIGNALS:
  void changed(bool value);

protected:
  BoolSettingController(PreferencesStore &store, QString key, bool fallback, QObject *parent);

private:
  PreferencesStore &m_store;
  QString m_key;
  bool m_value;
};

// Whether HTML mail may load remote images ("load_remote_images", default true).
class RemoteImagesController final : public BoolSettingController {
public:
  explicit RemoteImagesController(PreferencesStore &store, QObject *parent = nullptr);
};

// Whether bodies, images and attachments are kept for offline reading
// ("offline_storage_enabled", default true).
class OfflineStorageEnabledController final : public BoolSettingController {
public:
  explicit OfflineStorageEnabledController(PreferencesStore &store, QObject *parent = nullptr);
};

} // namespace olvik
