#pragma once

#include "classification/mail_category.h"
#include "features/accounts/domain/email_account.h"
#include "features/mail/data/mail_gateway.h"
#include "features/mail/data/message_action_service.h"
#include "features/mail/data/pending_removal.h"
#include "shared/domain/message_item.h"
#include "util/clock.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace olvik {

class ClassificationService;
class MailCache;
class MailSync;

// Carries out what the user or an agent does to one cached message: read and
// flag, archive, trash or delete for good, spam and not spam, back to the
// Inbox, another category. Every action changes the cache first, so lists
// update at once, then the server through the gateway; a failed server step
// starts a synchronisation of the account and reaches the caller. Actions that
// take the message out of its folder return a PendingRemoval: the row leaves
// the cache at once, the server step waits for the 4 s undo window. A commit
// that fails puts the row back before the synchronisation starts, and every
// removal still waiting is committed when the application is suspended,
// hidden or about to quit, so a message never stays out of the cache while it
// is still on the server. An action on a removed account fails with
// "Ящик удалён". Event-loop thread; lives as long as the service container.
class MailActions : public QObject, public MessageActionService {
  Q_OBJECT

public:
  // How long quitting waits for the waiting removals to commit, and then for
  // the rows of commits that did not end to be put back.
  static constexpr std::chrono::milliseconds kQuitCommitLimit{10'000};
  static constexpr std::chrono::milliseconds kQuitPutBackLimit{2'000};

  struct Services {
    std::function<QList<EmailAccount>()> accounts;
    MailCache *cache = nullptr;
    MailGateway *gateway = nullptr;
    MailSync *sync = nullptr;
    ClassificationService *classification = nullptr;
    Clock *clock = &Clock::system();
  };

  explicit MailActions(Services services, QObject *parent = nullptr);
  ~MailActions() override;

  QCoro::Task<> setSeen(MessageItem item, bool read) override;
  QCoro::Task<> setFlagged(MessageItem item, bool flagged) override;
  QCoro::Task<std::shared_ptr<PendingRemoval>> archive(MessageItem item) override;
  QCoro::Task<std::shared_ptr<PendingRemoval>> trash(MessageItem item) override;
  QCoro::Task<std::shared_ptr<PendingRemoval>> moveToInbox(MessageItem item) override;
  QCoro::Task<std::shared_ptr<PendingRemoval>> markSpam(MessageItem item) override;
  // Null when the message stays where it is.
  QCoro::Task<std::shared_ptr<PendingRemoval>> markNotSpam(MessageItem item) override;
  // Not undoable: any removal it makes is committed at once.
  QCoro::Task<> moveToCategory(MessageItem item, MailCategory category) override;
  // Whether screens offer the move back to the Inbox (Archive, Trash and other folders).
  static bool canMoveToInbox(const MessageItem &item);

  // Commits every removal still in its undo window and completes when every
  // removal made so far has settled. Never fails: a failed commit has put its
  // row back and started a synchronisation.
  QCoro::Task<> commitPending();
  // Commits the waiting removals while quitting: runs the event loop until
  // they have settled or the limit has passed. The rows of commits that have
  // not ended by then are put back, since their server step may never run.
  void commitPendingBeforeQuit(std::chrono::milliseconds limit = kQuitCommitLimit);
  // Commits the waiting removals when the application is suspended or hidden
  // (a GUI application only) and before it quits.
  void followApplicationLifecycle();

private:
  using Step = PendingRemoval::Step;

  struct Plan;
  struct Tracked {
    std::weak_ptr<PendingRemoval> removal;
    Step putRowBack;
  };

  EmailAccount accountOf(const QString &accountId) const;
  QCoro::Task<Plan> planTrash(EmailAccount account, MessageItem item);
  QCoro::Task<Plan> planToInbox(EmailAccount account, MessageItem item);
  QCoro::Task<std::shared_ptr<PendingRemoval>> remove(EmailAccount account, MessageItem item, Plan plan);
  void track(const std::shared_ptr<PendingRemoval> &removal, Step putRowBack);

  Services m_services;
  QList<Tracked> m_removals;
};

} // namespace olvik
