/*
 * Wires the message screen to the application's services. One function looks the services up
 * through the engine and fills a struct of callables and pointers, so the screen reaches loading,
 * storage, preferences, navigation and the snack bar without knowing the container. The callables
 * capture raw pointers and own none of these objects, so the services must outlive every copy of
 * the struct that is still used.
 */
#include "features/mail/presentation/reader/message_screen_services.h"

#include "app/app_container.h"
#include "core/settings/preference_keys.h"
#include "core/settings/preferences_store.h"
#include "features/mail/data/mail_storage.h"
#include "features/mail/presentation/list/mail_lists.h"
#include "features/mail/presentation/actions/message_action_runner.h"
#include "features/mail/presentation/actions/message_actions.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <QDesktopServices>

namespace olvik {

namespace {

// Both calls drop the result QDesktopServices gives. A path goes through fromLocalFile, so that a
// "#" or "?" in a file name stays part of the name instead of starting a fragment or query.
class DesktopOpener final : public SystemOpener {
public:
  void openUrl(const QUrl &url) override { QDesktopServices::openUrl(url); }
  void openFile(const QString &path) override { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }
};

} // namespace

MessageScreenServices messageScreenServices(QQmlEngine *engine) {
  // Static, because the returned struct keeps a pointer to it after this function ends; every
  // screen shares the one stateless object.
  static DesktopOpener desktop;
  AppContainer &app = AppContainer::of(engine);
  MessageLoader *loader = &app.messageLoader();
  MailStorage *storage = &app.mailStorage();
  PreferencesStore *preferences = &app.preferences();
  SnackBarHost *snacks = &app.snackBars();
  AppRouter *router = &app.router();

  MessageScreenServices s;
  s.lists = &app.mailLists();
  s.loadBody = [loader](MessageItem item) { return loader->body(std::move(item)); };
  s.downloadAttachment = [loader](MessageItem item, AttachmentInfo attachment) {
    return loader->downloadAttachment(std::move(item), std::move(attachment));
  };
  s.withSavedImages = [storage](QString html) { return storage->withSavedImages(std::move(html)); };
  // The caller gets no task back, so it can neither wait for the saving nor learn its outcome from
  // this call. The inner lambda copies the HTML, since the outer parameter is gone once this call
  // returns.
  s.saveImages = [storage](QString html) {
    runDetached(logUi(), "save message images", [storage, html]() -> QCoro::Task<> {
      QCoro::Task<> saving = storage->saveImages(html);
      co_await saving;
    });
  };
  // The preference is read at each call, so a later change shows in the next answer. The default
  // applies only when no value is stored; a stored false stays false.
  s.remoteImagesSetting = [preferences] {
    return preferences->getBool(PreferenceKeys::loadRemoteImages).value_or(PreferenceDefaults::loadRemoteImages);
  };
  s.offlineStorageEnabled = [storage] { return storage->enabled(); };
  // The same calls the lists and the actions sheet make.
  MessageActions *actionsHost = &MessageActions::of(engine);
  const MessageActionRunner::Gateway &gateway = actionsHost->gateway();
  s.setSeen = gateway.setSeen;
  s.setFlagged = gateway.setFlagged;
  s.archive = gateway.archive;
  s.trash = gateway.trash;
  s.moveToInbox = gateway.moveToInbox;
  // The runner is asked for at each call, unlike the gateway's calls, which are taken once while
  // the struct is filled.
  s.moveToCategory = [actionsHost](MessageItem item, MailCategory category) {
    return actionsHost->runner().moveToCategory({std::move(item)}, category);
  };
  s.showActions = [actionsHost](MessageItem item, std::function<void()> onRemoved) {
    actionsHost->showMessageActions({std::move(item)}, {}, std::move(onRemoved));
  };
  s.push = [router](QString location, QVariant extra) { router->push(location, extra); };
  s.pop = [router] { router->pop(); };
  s.showRemoval = [snacks](std::shared_ptr<PendingRemoval> removal) { showRemovalsSnackBar(*snacks, {removal}); };
  s.showError = [snacks](std::exception_ptr error) { showActionError(*snacks, error); };
  s.copyCode = [snacks](QString code) { copyCode(*snacks, code); };
  s.showText = [snacks](QString text) { snacks->show(text); };
  s.opener = &desktop;
  return s;
}

} // namespace olvik
