#pragma once

#include "features/mail/presentation/list/message_list_model.h"
#include "shared/domain/message_ref.h"

#include <QQmlParserStatus>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace olvik {

class MailCache;
class MailLists;

// The providers a screen holds only while it is open: each is a QML element
// of that screen and is released with it. They take their services from the
// engine's MailLists when the element is complete.

// The newest messages of one folder, at most `limit`, windowed like the inbox.
class FolderMessages : public MessageListModel, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString accountId MEMBER m_accountId)
  Q_PROPERTY(QString path MEMBER m_path)

public:
  explicit FolderMessages(QObject *parent = nullptr) : MessageListModel(parent) {}
  FolderMessages(MailLists &state, QString accountId, QString path, int limit, QObject *parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;

private:
  void start(MailLists &state);
  QString m_accountId;
  QString m_path;
};

// The cache's search hits for `query` (at most 100).
class SearchResults : public MessageListModel, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString query MEMBER m_query)

public:
  explicit SearchResults(QObject *parent = nullptr) : MessageListModel(parent) {}
  SearchResults(MailLists &state, QString query, QObject *parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;

private:
  void start(MailLists &state);
  QString m_query;
};

// The conversation of one message, oldest first; empty while the message is
// not cached.
class MessageThread : public MessageListModel, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString accountId MEMBER m_accountId)
  Q_PROPERTY(QString mailbox MEMBER m_mailbox)
  Q_PROPERTY(qint64 uid MEMBER m_uid)

public:
  explicit MessageThread(QObject *parent = nullptr) : MessageListModel(parent) {}
  MessageThread(MailLists &state, MessageRef ref, QObject *parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;

private:
  void start(MailLists &state);
  static QCoro::Task<QList<MessageItem>> threadOf(MailCache *cache, MessageRef ref);
  QString m_accountId;
  QString m_mailbox = QStringLiteral("INBOX");
  qint64 m_uid = 0;
};

// One cached message. When the cache lacks it but its account exists, the
// account is synchronised once and the cache read again: that serves a message
// opened from a notification before its account's cache has it. Never after
// the message was found once: a miss after a hit means it was removed.
class CachedMessage : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString accountId MEMBER m_accountId)
  Q_PROPERTY(QString mailbox MEMBER m_mailbox)
  Q_PROPERTY(qint64 uid MEMBER m_uid)
  Q_PROPERTY(bool ready READ ready NOTIFY changed)
  Q_PROPERTY(bool found READ found NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  // The message's values under the names of the list roles; empty when not found.
  Q_PROPERTY(QVariantMap item READ itemMap NOTIFY changed)

public:
  explicit CachedMessage(QObject *parent = nullptr);
  CachedMessage(MailLists &state, MessageRef ref, QObject *parent = nullptr);
  ~CachedMessage() override;
  void classBegin() override {}
  void componentComplete() override;

  const std::optional<MessageItem> &value() const { return m_value; }
  bool ready() const { return m_ready; }
  bool found() const { return m_value.has_value(); }
  QString error() const { return m_error; }
  QVariantMap itemMap() const;
  int queriesStarted() const { return m_runner ? m_runner->started() : 0; }

Q_SIGNALS:
  void changed();

private:
  void start(MailLists &state, MessageRef ref);
  struct Tried {
    bool hit = false;    // the message was found once
    bool synced = false; // its account was synchronised for it
  };
  static QCoro::Task<std::optional<MessageItem>> read(MailLists *state, MessageRef ref, std::shared_ptr<Tried> tried);

  QString m_accountId;
  QString m_mailbox = QStringLiteral("INBOX");
  qint64 m_uid = 0;
  std::optional<MessageItem> m_value;
  bool m_ready = false;
  QString m_error;
  std::shared_ptr<Tried> m_tried = std::make_shared<Tried>();
  std::unique_ptr<CoalescedQuery<std::optional<MessageItem>>> m_runner;
};

// A message's values under the names of the list roles, for QML.
QVariantMap messageItemMap(const MessageItem &item);

} // namespace olvik
