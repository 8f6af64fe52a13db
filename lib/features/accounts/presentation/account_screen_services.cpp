/*
 * Fetches the account screens' services from the registry found for a QML engine.
 */
#include "features/accounts/presentation/account_screen_services.h"

#include "core/services/service_registry.h"

namespace olvik {

AccountScreenServices AccountScreenServices::of(QQmlEngine *engine) {
  return ServiceRegistry::of(engine).get<AccountScreenServices>();
}

} // namespace olvik
