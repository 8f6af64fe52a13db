#pragma once

#include "core/settings/theme_mode.h"

#include <QCoroTask>
#include <QObject>

namespace olvik {

class PreferencesStore;

// The user's theme mode as observable state over "theme_mode". Reads the store
// once, when made (a stored text of another type throws there); `set` changes
// the state and tells listeners at once, and its task completes when the store
// has the value on disk (the write's failure reaches the awaiting caller only).
// Event-loop thread; lives as long as the container that holds it.
class ThemeModeController : public QObject {
  Q_OBJECT
public:
  explicit ThemeModeController(PreferencesStore &store, QObject *parent = nullptr);

  ThemeMode mode() const { return m_mode; }
  QCoro::Task<> set(ThemeMode mode);

Q_SIGNALS:
  void changed(olvik::ThemeMode mode);

private:
  PreferencesStore &m_store;
  ThemeMode m_mode;
};

} // namespace olvik
