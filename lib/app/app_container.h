#pragma once

#include "app/app_router.h"
#include "app/snack_bar_host.h"
#include "core/theme/theme_controller.h"

#include <QObject>

#include <memory>

class QQmlEngine;

namespace olvik {

class AccountRepository;
class AccountsController;
class MailDatabase;
class PreferencesStore;
class SecureStore;
class ThemeModeController;

// The provider container at the root of the application: holds the long-lived
// services (account list, theme mode, theme, router, snack-bar host, …) and the
// resources opened at start-up, which are injected here; asking for one that
// was not injected fails with a message. The account list drives the router's
// account flag, the theme mode the theme. QML singletons find the container
// through the engine it is attached to. Created by start-up, lives as long as
// the program; UI thread.
class AppContainer : public QObject {
  Q_OBJECT

public:
  struct Resources {
    PreferencesStore *preferences = nullptr;
    MailDatabase *database = nullptr;
    SecureStore *secureStore = nullptr;
  };

  // Reads the account list and the theme mode from the injected preferences
  // (throws std::runtime_error when the stored account list is damaged).
  // Without preferences and secure store (tests of views), `hasAccounts` stands
  // in for the account list.
  explicit AppContainer(Resources resources, bool hasAccounts = false, QObject *parent = nullptr);
  ~AppContainer() override;

  // The container attached to `engine`; throws std::runtime_error when none is.
  static AppContainer &of(QQmlEngine *engine);
  void attachTo(QQmlEngine &engine);

  PreferencesStore &preferences() const;
  MailDatabase &database() const;
  SecureStore &secureStore() const;
  AccountsController &accounts() const;
  ThemeModeController &themeMode() const;

  ThemeController &theme() { return m_theme; }
  SnackBarHost &snackBars() { return m_snackBars; }
  AppRouter &router() { return m_router; }

private:
  Resources m_resources;
  std::unique_ptr<AccountRepository> m_accountRepository;
  std::unique_ptr<AccountsController> m_accounts;
  std::unique_ptr<ThemeModeController> m_themeMode;
  ThemeController m_theme;
  SnackBarHost m_snackBars;
  AppRouter m_router;
};

} // namespace olvik
