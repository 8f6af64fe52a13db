/*
 * Keeps a registry's address in a dynamic property of the QML engine, so code that holds an
 * engine, or an object it created, can reach the services. attachTo must run before of, which
 * throws otherwise.
 */
#include "core/services/service_registry.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <QVariant>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace olvik {

namespace {

constexpr const char *kEngineProperty = "olvikServiceRegistry";

} // namespace

ServiceRegistry &ServiceRegistry::of(QQmlEngine *engine) {
  // The pointer must be read as void *, exactly as attachTo stored it; an unset property gives
  // nullptr and leads to the throw.
  auto *registry = engine ? static_cast<ServiceRegistry *>(engine->property(kEngineProperty).value<void *>()) : nullptr;
  if (!registry) throw std::runtime_error("Службы приложения не подключены к движку QML");
  return *registry;
}

ServiceRegistry &ServiceRegistry::of(const QObject *object) { return of(object ? qmlEngine(object) : nullptr); }

void ServiceRegistry::attachTo(QQmlEngine &engine) {
  engine.setProperty(kEngineProperty, QVariant::fromValue(static_cast<void *>(this)));
}

void ServiceRegistry::keepFromEngine(QObject *object) {
  QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
}

std::string ServiceRegistry::missing(const std::type_info &type) {
  int status = 0;
  // __cxa_demangle allocates with malloc, hence free as the deleter.
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   &std::free);
  return std::string("Служба не зарегистрирована: ") + (status == 0 && name ? name.get() : type.name());
}

} // namespace olvik
