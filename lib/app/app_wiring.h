#pragma once

#include "core/services/service_registry.h"

#include <memory>

namespace olvik {

class AppContainer;

// The one place that hands the container's services to the screens: it fills
// the registry that the QML singletons and view-models of an engine read. A
// container built without its resources (tests of views) provides only what
// it could build. Owned by the container, lives as long as it; UI thread.
class AppWiring {
public:
  explicit AppWiring(AppContainer &container);
  ~AppWiring();

  ServiceRegistry &registry() { return m_registry; }

private:
  struct Held;
  // The theme and the switches of the settings hub, over the stored preferences.
  void provideSettings(AppContainer &container);

  ServiceRegistry m_registry;
  // The values built here for the registry (service bags, the desktop opener).
  std::unique_ptr<Held> m_held;
};

} // namespace olvik
