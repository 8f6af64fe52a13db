#pragma once

#include "core/settings/preferences_store.h"

#include <memory>

namespace olvik {

// The preferences store of the application: one JSON object in one file. Every
// change rewrites the whole file on a worker thread through a temporary file
// that is renamed over the old one, so a crash or a kill leaves either the old
// or the new file, never a torn one. Changes made while a write runs are
// gathered into the next write. Values the store cannot type (written by hand,
// or by a newer version) are kept as they are and fail only when read.
// Lives on the event-loop thread; its destructor waits for the write in flight
// and writes any change not yet on disk.
class JsonPreferencesStore final : public PreferencesStore {
public:
  // Opens the file (a missing file is an empty store). Throws std::runtime_error
  // with a Russian message when the file exists but cannot be read or is not a
  // JSON object; the file is then left untouched.
  explicit JsonPreferencesStore(QString path);
  ~JsonPreferencesStore() override;
  JsonPreferencesStore(const JsonPreferencesStore &) = delete;
  JsonPreferencesStore &operator=(const JsonPreferencesStore &) = delete;

  const QString &path() const;

  QStringList keys() const override;
  bool contains(const QString &key) const override;
  std::optional<PreferenceValue> value(const QString &key) const override;
  QCoro::Task<> setValue(QString key, PreferenceValue value) override;
  QCoro::Task<> remove(QString key) override;

private:
  struct State;
  // Completes when every change up to generation `wanted` is on disk. Takes the
  // state, not the store, so a store destroyed meanwhile is harmless.
  static QCoro::Task<> persist(std::shared_ptr<State> state, quint64 wanted);
  static void settle(State &state, quint64 writeId, quint64 generation, const QString &error);

  std::shared_ptr<State> m_state;
};

} // namespace olvik
