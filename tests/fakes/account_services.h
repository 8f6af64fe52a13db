#pragma once

#include "core/settings/json_preferences_store.h"
#include "fakes/fake_relay.h"
#include "features/accounts/data/account_repository.h"
#include "features/accounts/data/accounts_controller.h"
#include "features/accounts/data/in_memory_secure_store.h"
#include "features/notifications/data/push_key_store.h"
#include "features/notifications/data/relay_client.h"
#include "features/notifications/data/relay_registrar.h"

#include <QTemporaryDir>

namespace olvik::test {

// What adding and removing accounts stands on, for tests: the account list
// with its secrets held in memory and its preferences in a private folder, and
// the relay's client and registration over a fake relay.
struct AccountServices {
  QTemporaryDir dir;
  FakeRelay relay;
  RelayClient client{relay.url()};
  InMemorySecureStore secrets;
  JsonPreferencesStore preferences{dir.filePath(QStringLiteral("preferences.json"))};
  PlatformPushKeyStore pushKeys{secrets};
  RelayRegistrar registrar{client, secrets, preferences, pushKeys, {QStringLiteral("1.4.0"), QStringLiteral("57")}};
  AccountRepository repository{preferences, secrets};
  AccountsController accounts{repository};
};

} // namespace olvik::test
