#pragma once

#include "classification/mail_category.h"
#include "features/mail/data/pending_removal.h"
#include "shared/domain/message_item.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

namespace olvik {

// What the reader asks of the message actions beyond the action service: the
// category move with its report, the actions sheet and the short reports of
// the snack bar. MessageActions implements it; tests record the calls.
class ReaderActions {
public:
  virtual ~ReaderActions() = default;
  virtual QCoro::Task<> moveToCategory(MessageItem item, MailCategory category) = 0;
  // Opens the actions sheet ("Ещё"); `onRemoved` runs when the picked action takes the message away.
  virtual void showActions(MessageItem item, std::function<void()> onRemoved) = 0;
  // The snack bar of a removal that can still be undone.
  virtual void showRemoval(std::shared_ptr<PendingRemoval> removal) = 0;
  virtual void showError(std::exception_ptr error) = 0;
  virtual void showText(const QString &text) = 0;
  virtual void copyCode(const QString &code) = 0;
};

} // namespace olvik
