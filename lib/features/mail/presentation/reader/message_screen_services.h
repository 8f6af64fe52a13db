#pragma once

#include "features/mail/data/message_action_service.h"
#include "features/mail/data/message_content.h"
#include "features/mail/data/pending_removal.h"
#include "features/mail/presentation/actions/reader_actions.h"
#include "shared/domain/message_body.h"
#include "shared/domain/message_item.h"
#include "shared/domain/navigator.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <memory>

namespace olvik {

class MailLists;

// Hands a web address or a saved file to the desktop. Behind an interface so
// tests see what would have left the program.
class SystemOpener {
public:
  virtual ~SystemOpener() = default;
  // Returns at once; whether the desktop managed is not waited for.
  virtual void openUrl(const QUrl &url) = 0;
  virtual void openFile(const QString &path) = 0;
};

// The reader's images: the copies offline storage keeps and the user's choice
// about remote ones. The application's joins the mail storage and the
// preferences; tests answer from fields.
class MessageImages {
public:
  virtual ~MessageImages() = default;
  // The HTML with the saved images inlined.
  virtual QCoro::Task<QString> withSavedImages(QString html) = 0;
  // Starts saving the images still missing; returns at once.
  virtual void saveImages(QString html) = 0;
  virtual bool remoteImagesSetting() const = 0;
  virtual bool offlineStorageEnabled() const = 0;
};

// What the message screen uses, each behind the narrowest interface it needs,
// so a test can stand in for any of them. The application's come from its
// wiring, through the engine's service registry.
struct MessageScreenServices {
  using Removal = QCoro::Task<std::shared_ptr<PendingRemoval>> (MessageActionService::*)(MessageItem);

  MailLists *lists = nullptr;        // cache, revision and accounts
  MessageContent *content = nullptr; // bodies and attachment files
  MessageImages *images = nullptr;
  // Read, flag and the removals: the same service the lists and the actions sheet call.
  MessageActionService *actions = nullptr;
  // The category move, the actions sheet ("Ещё") and the snack bar reports.
  ReaderActions *readerActions = nullptr;
  Navigator *navigator = nullptr;
  SystemOpener *opener = nullptr;
};

} // namespace olvik
