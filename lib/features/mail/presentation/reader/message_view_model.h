#pragma once

#include "features/mail/presentation/reader/message_body_model.h"
#include "features/mail/presentation/reader/message_screen_services.h"
#include "shared/domain/message_ref.h"

#include <QHash>
#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace olvik {

class CachedMessage;
class MessageThread;

// The reader of one message, behind `MessageScreen` (a route page, or the
// reading pane when `inPane`): its state (loading, error, missing, loaded),
// the texts of its header, the thread's other messages before and after it,
// its body, and what the user does there: flag, archive or back to the Inbox,
// delete (each removal with undo), move to another category, reply, reply to
// all, forward, follow a link. It marks the message read the first time it is
// shown and the thread's other unread messages the first time the thread is
// known, each at most once for the screen's life. Made by QML (services from
// the engine's container) or by tests; UI thread.
// The sender header of the open message as the screen shows it: the
// sender's name and address, the dates, the recipients' line and the fields
// of the expanded header ("" where the mail has none). A plain value.
struct MessageHeaderText {
  Q_GADGET
  Q_PROPERTY(QString name MEMBER name)
  Q_PROPERTY(QString address MEMBER address)
  Q_PROPERTY(QString shortDate MEMBER shortDate)
  Q_PROPERTY(QString fullDate MEMBER fullDate)
  Q_PROPERTY(QString recipients MEMBER recipients)
  Q_PROPERTY(QString to MEMBER to)
  Q_PROPERTY(QString cc MEMBER cc)
  Q_PROPERTY(QString replyTo MEMBER replyTo)

public:
  QString name;
  QString address;
  QString shortDate;
  QString fullDate;
  QString recipients;
  QString to;
  QString cc;
  QString replyTo;

  bool operator==(const MessageHeaderText &) const = default;
};

class MessageViewModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString accountId MEMBER m_accountId)
  Q_PROPERTY(QString mailbox MEMBER m_mailbox)
  Q_PROPERTY(qint64 uid MEMBER m_uid)
  Q_PROPERTY(bool inPane MEMBER m_inPane)
  Q_PROPERTY(State state READ state NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(QString subject READ subject NOTIFY changed)
  Q_PROPERTY(QString category READ category NOTIFY changed)
  Q_PROPERTY(QString categoryReason READ categoryReason NOTIFY changed)
  Q_PROPERTY(QString senderAddress READ senderAddress NOTIFY changed)
  Q_PROPERTY(bool flagged READ flagged NOTIFY changed)
  Q_PROPERTY(bool restoreOffered READ restoreOffered NOTIFY changed)
  Q_PROPERTY(QString code READ code NOTIFY changed)
  Q_PROPERTY(olvik::MessageHeaderText header READ header NOTIFY changed)
  Q_PROPERTY(bool replyAllOffered READ replyAllOffered NOTIFY changed)
  // Each: key, name, address, date, text. Flags are left out so that marking
  // read, which changes them, does not rebuild (and fold) the cards.
  Q_PROPERTY(QVariantList threadBefore READ threadBefore NOTIFY threadChanged)
  Q_PROPERTY(QVariantList threadAfter READ threadAfter NOTIFY threadChanged)
  Q_PROPERTY(olvik::MessageBodyModel *body READ body NOTIFY changed)
  Q_PROPERTY(bool imagesShown READ imagesShown NOTIFY imagesShownChanged)
  // The question asked before a link that is not what it looks like opens;
  // "" when none is pending.
  Q_PROPERTY(QString linkQuestion READ linkQuestion NOTIFY linkQuestionChanged)

public:
  // Missing: the cache and the server no longer hold the message.
  enum State { Loading, Error, Missing, Loaded };
  Q_ENUM(State)

  explicit MessageViewModel(QObject *parent = nullptr);
  MessageViewModel(MessageScreenServices services, MessageRef ref, bool inPane, QObject *parent = nullptr);
  ~MessageViewModel() override;
  void classBegin() override {}
  void componentComplete() override;

  State state() const;
  QString errorText() const;
  QString subject() const;
  QString category() const;
  QString categoryReason() const;
  QString senderAddress() const;
  bool flagged() const;
  bool restoreOffered() const;
  QString code() const;
  MessageHeaderText header() const;
  bool replyAllOffered() const;
  QVariantList threadBefore() const { return m_before; }
  QVariantList threadAfter() const { return m_after; }
  MessageBodyModel *body() const { return m_body; }
  bool imagesShown() const { return m_imagesShown; }
  const std::optional<MessageItem> &item() const;

  // The body of another message of the thread, made on first ask.
  Q_INVOKABLE olvik::MessageBodyModel *bodyFor(const QString &key);
  // "Показать картинки": for the whole screen, thread cards included.
  Q_INVOKABLE void showImages();
  Q_INVOKABLE void toggleFlag();
  Q_INVOKABLE void copyCode();
  // "Ещё": the actions sheet for this message; a removal there closes the screen.
  Q_INVOKABLE void showActions();
  // "В архив", or "Во «Входящие»" for a message in the archive or the trash.
  Q_INVOKABLE void archiveOrRestore();
  Q_INVOKABLE void trash();
  // A category the user picked in the sheet (its wire name).
  Q_INVOKABLE void chooseCategory(const QString &category);
  // A link the user followed, with the text it was shown with when that
  // claims another address ("" when there is none): opened at once, or held
  // behind linkQuestion when its text shows another address or it carries a
  // user name or password (those are never handed on).
  Q_INVOKABLE void openLink(const QUrl &uri, const QString &shownText = QString());
  // The answer to linkQuestion: opens the held link or drops it.
  Q_INVOKABLE void answerLink(bool open);
  // "reply", "replyAll" or "forward".
  Q_INVOKABLE void reply(const QString &mode);
  // Leaves the screen: the pane is told to close; a page is popped.
  Q_INVOKABLE void close();

Q_SIGNALS:
  void changed();
  void threadChanged();
  void imagesShownChanged();
  void linkQuestionChanged();
  void closeRequested();

private:
  void start();
  void messageChanged();
  void threadApplied();
  void remove(const MessageScreenServices::Removal &action);
  void follow(const QUrl &uri);
  QString linkQuestion() const { return m_linkQuestion; }

  MessageScreenServices m_services;
  QString m_accountId;
  QString m_mailbox = QStringLiteral("INBOX");
  qint64 m_uid = 0;
  bool m_inPane = false;
  bool m_started = false;
  QString m_startError;
  bool m_markedRead = false;
  bool m_threadMarkedRead = false;
  bool m_imagesShown = false;
  QString m_linkQuestion;
  QUrl m_heldLink;
  std::unique_ptr<CachedMessage> m_message;
  std::unique_ptr<MessageThread> m_thread;
  MessageBodyModel *m_body = nullptr;
  QHash<QString, MessageBodyModel *> m_threadBodies;
  QVariantList m_before;
  QVariantList m_after;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace olvik
