#pragma once

#include "app/app_router.h"
#include "app/snack_bar_host.h"
#include "core/theme/theme_controller.h"

#include <QObject>

class QQmlEngine;

namespace olvik {

class JsonPreferencesStore;
class MailDatabase;

// The provider container at the root of the application: holds the long-lived
// services (theme, router, snack-bar host, …) and the two resources opened at
// start-up, which are injected here and fail with a message when asked for
// without injection. QML singletons look it up through the engine it is
// attached to. Created by start-up, lives as long as the program; UI thread.
class AppContainer : public QObject {
  Q_OBJECT

public:
  struct Resources {
    JsonPreferencesStore *preferences = nullptr;
    MailDatabase *database = nullptr;
  };

  explicit AppContainer(Resources resources, bool hasAccounts = false, QObject *parent = nullptr);
  ~AppContainer() override;

  // The container attached to `engine`; throws std::runtime_error when none is.
  static AppContainer &of(QQmlEngine *engine);
  void attachTo(QQmlEngine &engine);

  JsonPreferencesStore &preferences() const;
  MailDatabase &database() const;

  ThemeController &theme() { return m_theme; }
  SnackBarHost &snackBars() { return m_snackBars; }
  AppRouter &router() { return m_router; }

  // The account flag: true while the account list is not empty. Each change
  // makes the router re-run its redirect rule.
  void setHasAccounts(bool hasAccounts) { m_router.setHasAccounts(hasAccounts); }

private:
  Resources m_resources;
  ThemeController m_theme;
  SnackBarHost m_snackBars;
  AppRouter m_router;
};

} // namespace olvik
