#pragma once

#include "app/app_container.h"
#include "core/settings/json_preferences_store.h"
#include "core/settings/preference_keys.h"
#include "core/storage/mail_cache.h"
#include "core/storage/mail_database.h"
#include "features/accounts/data/accounts_controller.h"
#include "features/accounts/data/in_memory_secure_store.h"
#include "run_task.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace olvik::bench {

// The container as start-up builds it, over a temporary profile holding one
// account "a" (whose servers refuse at once) with remote pictures off, and a
// window of 800 x 900 making message screens of its inbox. The caller caches
// the messages (cache()) before opening them.
struct ReaderHost {
  ReaderHost() {
    preferences = std::make_unique<JsonPreferencesStore>(dir.filePath(QStringLiteral("preferences.json")));
    // No remote images: the measure is of the screen, not of the network.
    run(preferences->setBool(PreferenceKeys::loadRemoteImages, false));
    database = run(MailDatabase::openWith(dir.filePath(QStringLiteral("mail.db"))));
    container = std::make_unique<AppContainer>(AppContainer::Resources{preferences.get(), database, &secrets});
    container->theme().setAnimationDuration(0);

    EmailAccount account;
    account.id = QStringLiteral("a");
    account.email = QStringLiteral("me@olvik.test");
    account.username = account.email;
    account.imap = ServerEndpoint{QStringLiteral("127.0.0.1"), 1, ConnectionSecurity::tls};
    account.smtp = account.imap;
    account.createdAt = QDateTime::currentDateTime();
    run(container->accounts().add(account));

    container->attachTo(*view.engine());
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.resize(800, 900);
    component = std::make_unique<QQmlComponent>(view.engine());
    component->setData("import QtQuick\nimport Olvik\n"
                       "MessageScreen { width: 800; height: 900; inPane: true; accountId: \"a\" }\n",
                       QUrl());
  }

  MailCache &cache() { return container->mailCache(); }

  void show() {
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) qFatal("the window was never shown");
  }

  static MessageRef ref(qint64 uid) { return {QStringLiteral("a"), QStringLiteral("INBOX"), uid}; }

  // Makes the screen of `uid`; the caller deletes it.
  QQuickItem *open(qint64 uid) {
    auto *item = qobject_cast<QQuickItem *>(
        component->createWithInitialProperties({{QStringLiteral("uid"), uid}}, view.engine()->rootContext()));
    item->setParentItem(view.contentItem());
    return item;
  }

  QTemporaryDir dir;
  InMemorySecureStore secrets;
  std::unique_ptr<JsonPreferencesStore> preferences;
  std::shared_ptr<MailDatabase> database;
  std::unique_ptr<AppContainer> container;
  QQuickView view;
  std::unique_ptr<QQmlComponent> component;
};

} // namespace olvik::bench
