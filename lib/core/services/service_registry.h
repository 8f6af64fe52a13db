#pragma once

#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

class QObject;
class QQmlEngine;

namespace olvik {

// The services the screens of one QML engine use, looked up by their type
// (usually an interface). The application's wiring fills it before any QML is
// loaded, a view test fills it with fakes; QML singleton factories and
// view-models read what they need. It owns nothing and knows no feature: what
// it hands out lives at least as long as the engine. UI thread.
class ServiceRegistry {
public:
  ServiceRegistry() = default;
  ServiceRegistry(const ServiceRegistry &) = delete;
  ServiceRegistry &operator=(const ServiceRegistry &) = delete;

  // The registry attached to `engine`, or to the engine that created `object`;
  // throws std::runtime_error when there is none.
  static ServiceRegistry &of(QQmlEngine *engine);
  static ServiceRegistry &of(const QObject *object);
  // Attaches this registry to `engine`; it must outlive the engine's objects.
  void attachTo(QQmlEngine &engine);

  // Registers `service` as the one `T`; a later call replaces it.
  template <class T>
  void provide(T &service) {
    m_services[std::type_index(typeid(T))] = &service;
  }
  template <class T>
  void withdraw() {
    m_services.erase(std::type_index(typeid(T)));
  }

  // The registered `T`; throws std::runtime_error naming the type when none is.
  template <class T>
  T &get() const {
    if (T *service = find<T>()) return *service;
    throw std::runtime_error(missing(typeid(T)));
  }
  // The registered `T` as the QML singleton of `engine`: the engine uses it
  // but never deletes it. For the `create` functions of QML_SINGLETON types.
  template <class T>
  static T *singleton(QQmlEngine *engine) {
    T *service = &of(engine).get<T>();
    keepFromEngine(service);
    return service;
  }
  // The registered `T`, or nullptr.
  template <class T>
  T *find() const {
    const auto found = m_services.find(std::type_index(typeid(T)));
    return found == m_services.end() ? nullptr : static_cast<T *>(found->second);
  }

private:
  static void keepFromEngine(QObject *object);
  static std::string missing(const std::type_info &type);

  std::unordered_map<std::type_index, void *> m_services;
};

} // namespace olvik
