#include "app/app_container.h"

#include "core/settings/theme_mode_controller.h"
#include "features/accounts/data/account_repository.h"
#include "features/accounts/data/accounts_controller.h"

#include <QQmlEngine>

#include <stdexcept>

namespace olvik {

namespace {

constexpr const char *kEngineProperty = "olvikAppContainer";

std::unique_ptr<AccountRepository> makeRepository(const AppContainer::Resources &resources) {
  if (!resources.preferences || !resources.secureStore) return nullptr;
  return std::make_unique<AccountRepository>(*resources.preferences, *resources.secureStore);
}

} // namespace

AppContainer::AppContainer(Resources resources, bool hasAccounts, QObject *parent)
    : QObject(parent), m_resources(resources), m_accountRepository(makeRepository(resources)),
      m_accounts(m_accountRepository ? std::make_unique<AccountsController>(*m_accountRepository) : nullptr),
      m_themeMode(resources.preferences ? std::make_unique<ThemeModeController>(*resources.preferences) : nullptr),
      m_theme(nullptr), m_snackBars(nullptr), m_router(m_accounts ? !m_accounts->accounts().isEmpty() : hasAccounts) {
  if (m_accounts) {
    // The account flag: each change of the list re-runs the redirect rule.
    connect(m_accounts.get(), &AccountsController::changed, this,
            [this] { m_router.setHasAccounts(!m_accounts->accounts().isEmpty()); });
  }
  if (m_themeMode) {
    m_theme.setAnimationDuration(0);
    m_theme.setMode(themeModeName(m_themeMode->mode()));
    m_theme.setAnimationDuration(200);
    connect(m_themeMode.get(), &ThemeModeController::changed, this,
            [this](ThemeMode mode) { m_theme.setMode(themeModeName(mode)); });
  }
}

AppContainer::~AppContainer() = default;

AppContainer &AppContainer::of(QQmlEngine *engine) {
  auto *container = engine ? engine->property(kEngineProperty).value<AppContainer *>() : nullptr;
  if (!container) throw std::runtime_error("Контейнер приложения не подключён к движку QML");
  return *container;
}

void AppContainer::attachTo(QQmlEngine &engine) { engine.setProperty(kEngineProperty, QVariant::fromValue(this)); }

PreferencesStore &AppContainer::preferences() const {
  if (!m_resources.preferences) throw std::runtime_error("Хранилище настроек не открыто при запуске");
  return *m_resources.preferences;
}

MailDatabase &AppContainer::database() const {
  if (!m_resources.database) throw std::runtime_error("База писем не открыта при запуске");
  return *m_resources.database;
}

SecureStore &AppContainer::secureStore() const {
  if (!m_resources.secureStore) throw std::runtime_error("Защищённое хранилище не подключено при запуске");
  return *m_resources.secureStore;
}

AccountsController &AppContainer::accounts() const {
  if (!m_accounts) throw std::runtime_error("Список ящиков недоступен: хранилища не подключены при запуске");
  return *m_accounts;
}

ThemeModeController &AppContainer::themeMode() const {
  if (!m_themeMode) throw std::runtime_error("Тема недоступна: хранилище настроек не открыто при запуске");
  return *m_themeMode;
}

} // namespace olvik
