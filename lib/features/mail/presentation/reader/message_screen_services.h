#pragma once

#include "classification/mail_category.h"
#include "features/mail/data/message_loader.h"
#include "features/mail/data/pending_removal.h"
#include "shared/domain/message_body.h"
#include "shared/domain/message_item.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <exception>
#include <functional>
#include <memory>

class QQmlEngine;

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
// container (`messageScreenServices`).
struct MessageScreenServices {
  using Removal = std::function<QCoro::Task<std::shared_ptr<PendingRemoval>>(MessageItem)>;

  MailLists *lists = nullptr; // cache, revision and accounts
  std::function<QCoro::Task<MessageBody>(MessageItem)> loadBody;
  std::function<QCoro::Task<AttachmentFile>(MessageItem, AttachmentInfo)> downloadAttachment;
  // The HTML with saved images inlined, and the saving of those still missing.
  std::function<QCoro::Task<QString>(QString)> withSavedImages;
  std::function<void(QString)> saveImages;
  std::function<bool()> remoteImagesSetting;
  std::function<bool()> offlineStorageEnabled;

  std::function<QCoro::Task<>(MessageItem, bool)> setSeen;
  std::function<QCoro::Task<>(MessageItem, bool)> setFlagged;
  Removal archive;
  Removal trash;
  Removal moveToInbox;
  // The category move with its report, and the actions sheet ("Ещё").
  std::function<QCoro::Task<>(MessageItem, MailCategory)> moveToCategory;
  std::function<void(MessageItem, std::function<void()>)> showActions;

  std::function<void(QString, QVariant)> push; // a location and its extra value
  std::function<void()> pop;
  std::function<void(std::shared_ptr<PendingRemoval>)> showRemoval;
  std::function<void(std::exception_ptr)> showError;
  std::function<void(QString)> showText;
  std::function<void(QString)> copyCode;
  SystemOpener *opener = nullptr;
};

// The services of the application container attached to `engine`.
MessageScreenServices messageScreenServices(QQmlEngine *engine);

} // namespace olvik
