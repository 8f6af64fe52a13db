#pragma once

#include "features/accounts/domain/email_account.h"
#include "features/agent/domain/mcp_tool.h"
#include "shared/domain/message_body.h"
#include "shared/domain/message_item.h"

#include <QCoroTask>
#include <QList>

#include <functional>
#include <optional>

namespace olvik {

class MailActions;
class MailCache;
class MailSync;
class OutboxController;

// The agent's mail tools over the services the screens use, so what an agent
// does shows in the window at once: six reading tools always, five changing
// ones when changes are allowed. Holds only references to the services; the
// tools it builds must not outlive them. Event-loop thread.
class MailTools {
public:
  struct Services {
    std::function<QList<EmailAccount>()> accounts;
    MailCache *cache = nullptr;
    MailSync *sync = nullptr;
    MailActions *actions = nullptr;
    OutboxController *outbox = nullptr;
    // A message's body from the offline store or the server (the reader's loader).
    std::function<QCoro::Task<MessageBody>(MessageItem)> body;
  };

  static constexpr int kDefaultLimit = 20;
  static constexpr int kMaxLimit = 100;
  static constexpr int kRowsRead = 500;
  static constexpr int kMaxText = 40'000;
  static constexpr int kSendsInSeconds = 30;

  explicit MailTools(Services services);

  // A new list at each call.
  QList<McpTool> tools(bool allowChanges) const;

  // "<account id>/<uid>/<folder path>"; the path may itself hold "/".
  static QString messageId(const MessageRef &ref);
  static std::optional<MessageRef> parseMessageId(const QString &id);

private:
  QCoro::Task<json::Json> listAccounts(json::Json arguments) const;
  QCoro::Task<json::Json> listMessages(json::Json arguments) const;
  QCoro::Task<json::Json> search(json::Json arguments) const;
  QCoro::Task<json::Json> read(json::Json arguments) const;
  QCoro::Task<json::Json> recentCodes(json::Json arguments) const;
  QCoro::Task<json::Json> refresh(json::Json arguments) const;
  QCoro::Task<json::Json> send(json::Json arguments) const;
  QCoro::Task<json::Json> markRead(json::Json arguments) const;
  QCoro::Task<json::Json> remove(json::Json arguments, bool toTrash) const;
  QCoro::Task<json::Json> setCategory(json::Json arguments) const;

  EmailAccount account(const QString &id) const;
  QCoro::Task<MessageItem> item(json::Json id) const;
  QCoro::Task<QList<MessageItem>> items(json::Json arguments) const;
  json::Json brief(const MessageItem &item) const;

  Services m_services;
};

} // namespace olvik
