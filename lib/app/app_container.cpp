#include "app/app_container.h"

#include <QQmlEngine>

#include <stdexcept>

namespace olvik {

namespace {
constexpr const char *kEngineProperty = "olvikAppContainer";
}

AppContainer::AppContainer(Resources resources, bool hasAccounts, QObject *parent)
    : QObject(parent), m_resources(resources), m_theme(nullptr), m_snackBars(nullptr), m_router(hasAccounts) {}

AppContainer::~AppContainer() = default;

AppContainer &AppContainer::of(QQmlEngine *engine) {
  auto *container = engine ? engine->property(kEngineProperty).value<AppContainer *>() : nullptr;
  if (!container) throw std::runtime_error("Контейнер приложения не подключён к движку QML");
  return *container;
}

void AppContainer::attachTo(QQmlEngine &engine) { engine.setProperty(kEngineProperty, QVariant::fromValue(this)); }

JsonPreferencesStore &AppContainer::preferences() const {
  if (!m_resources.preferences) throw std::runtime_error("Хранилище настроек не открыто при запуске");
  return *m_resources.preferences;
}

MailDatabase &AppContainer::database() const {
  if (!m_resources.database) throw std::runtime_error("База писем не открыта при запуске");
  return *m_resources.database;
}

} // namespace olvik
