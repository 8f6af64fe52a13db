#pragma once

#include "fakes/fake_relay.h"
#include "features/notifications/data/push_key_store.h"
#include "features/notifications/data/relay_client.h"
#include "features/notifications/data/relay_registrar.h"

namespace olvik::test {

// A fake relay on 127.0.0.1 and this installation's registration with it,
// wired as the application wires them, as application version "1.4.0+57". The
// secure store and preferences are the test's own and must outlive it.
struct RelayRegistration {
  RelayRegistration(SecureStore &secureStore, PreferencesStore &preferences)
      : pushKeys(secureStore),
        registrar(client, secureStore, preferences, pushKeys, {QStringLiteral("1.4.0"), QStringLiteral("57")}) {}

  FakeRelay relay;
  RelayClient client{relay.url()};
  PlatformPushKeyStore pushKeys;
  RelayRegistrar registrar;
};

} // namespace olvik::test
