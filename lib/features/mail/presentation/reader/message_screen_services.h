#pragma once

#include "classification/mail_category.h"
#include "features/mail/data/message_action_service.h"
#include "features/mail/data/message_content.h"
#include "features/mail/data/pending_removal.h"
#include "shared/domain/message_body.h"
#include "shared/domain/message_item.h"
#include "shared/domain/navigator.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <exception>
#include <functional>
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

// What the message screen uses, each as the narrowest call it needs, so a
// test can stand in for any of them. The application's come from its
// wiring, through the engine's service registry.
struct MessageScreenServices {
  using Removal = QCoro::Task<std::shared_ptr<PendingRemoval>> (MessageActionService::*)(MessageItem);

  MailLists *lists = nullptr;        // cache, revision and accounts
  MessageContent *content = nullptr; // bodies and attachment files
  // The HTML with saved images inlined, and the saving of those still missing.
  std::function<QCoro::Task<QString>(QString)> withSavedImages;
  std::function<void(QString)> saveImages;
  std::function<bool()> remoteImagesSetting;
  std::function<bool()> offlineStorageEnabled;

  // Read, flag and the removals: the same service the lists and the actions sheet call.
  MessageActionService *actions = nullptr;
  // The category move with its report, and the actions sheet ("Ещё").
  std::function<QCoro::Task<>(MessageItem, MailCategory)> moveToCategory;
  std::function<void(MessageItem, std::function<void()>)> showActions;

  Navigator *navigator = nullptr;
  std::function<void(std::shared_ptr<PendingRemoval>)> showRemoval;
  std::function<void(std::exception_ptr)> showError;
  std::function<void(QString)> showText;
  std::function<void(QString)> copyCode;
  SystemOpener *opener = nullptr;
};

} // namespace olvik
