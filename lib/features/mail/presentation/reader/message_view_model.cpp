/*
 * Drives the reader screen for one message, from loading it to acting on it. Both ways of
 * construction end in start(), which creates the message, the thread and the body. Their signals
 * then feed messageChanged() and threadApplied(), which refresh what the screen binds to and mark
 * mail as read. The read accessors and most actions go through item(), so they return empty values
 * or do nothing until the message is there. Service calls run as detached coroutines that hold
 * copies of the services and the message, and may therefore outlive the screen.
 */
#include "features/mail/presentation/reader/message_view_model.h"

#include "classification/mail_category.h"
#include "core/services/service_registry.h"
#include "features/compose/domain/compose_request.h"
#include "features/mail/presentation/list/mail_list_elements.h"
#include "features/mail/presentation/list/mail_lists.h"
#include "features/mail/presentation/reader/message_screen_texts.h"
#include "shared/domain/formatters.h"
#include "shared/domain/mail_error_text.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <QPointer>
#include <QQmlEngine>
#include <QTimer>

namespace olvik {

namespace {

// The card is compared by value in threadApplied(), so a field added here also makes threadChanged
// fire whenever that field changes. The key comes back through bodyFor(), which takes it apart at
// "|".
QVariantMap threadCard(const MessageItem &item, const QList<EmailAccount> &accounts) {
  const MailSummary &s = item.summary;
  return {{QStringLiteral("key"), item.ref.key()},
          {QStringLiteral("name"), conversationSender(item, accounts)},
          {QStringLiteral("address"), s.from.email},
          {QStringLiteral("date"), shortMailDate(s.date)},
          {QStringLiteral("text"), threadCardText(s)}};
}

} // namespace

// Leaves the object idle: QML assigns the account, mailbox and uid after construction, so start()
// has to wait for componentComplete(). The other constructor already has these values and starts
// at once.
MessageViewModel::MessageViewModel(QObject *parent) : QObject(parent) {}

MessageViewModel::MessageViewModel(MessageScreenServices services, MessageRef ref, bool inPane, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_accountId(ref.accountId), m_mailbox(ref.mailbox),
      m_uid(ref.uid), m_inPane(inPane) {
  start();
}

// Running actions hold a weak_ptr to m_alive. It expires when the members are destroyed after this
// body, and that expiry is what the actions test before they touch the screen or report an error.
MessageViewModel::~MessageViewModel() { *m_alive = false; }

void MessageViewModel::componentComplete() {
  try {
    m_services = ServiceRegistry::of(this).get<MessageScreenServices>();
  } catch (...) {
    // No mail services (a view shown without its resources): the error state.
    m_startError = describeMailError(std::current_exception());
    Q_EMIT changed();
    return;
  }
  start();
}

void MessageViewModel::start() {
  // A second run would replace the message and the thread and add another body, so the flag lets
  // one through.
  if (m_started) return;
  m_started = true;
  const MessageRef ref{m_accountId, m_mailbox, m_uid};
  MailLists &lists = *m_services.lists;
  m_message = std::make_unique<CachedMessage>(lists, ref);
  m_thread = std::make_unique<MessageThread>(lists, ref);
  // Owned through the QObject parent, unlike the message and the thread, which the unique_ptr
  // members own.
  m_body = new MessageBodyModel(m_services, ref, this);
  connect(m_message.get(), &CachedMessage::changed, this, &MessageViewModel::messageChanged);
  connect(m_thread.get(), &MessageListModel::valueApplied, this, &MessageViewModel::threadApplied);
  // A database job that ended before its await needed to wait has already
  // delivered its value, before these connections existed.
  if (m_message->ready())
    messageChanged();
  else
    threadApplied();
  Q_EMIT changed();
}

// Returns a reference, so the empty case needs an object that outlives the call; the static one
// serves before start() and after a failed lookup of the services.
const std::optional<MessageItem> &MessageViewModel::item() const {
  static const std::optional<MessageItem> none;
  return m_message ? m_message->value() : none;
}

void MessageViewModel::messageChanged() {
  Q_EMIT changed();
  // The thread split needs the open message's ref only, but an item that
  // arrives after the thread still decides whether cards are shown.
  threadApplied();
  // The flag is set when the first item arrives, even if that item is already seen. A message that
  // is later set back to unread while the screen is open therefore stays unread.
  if (m_markedRead || !item()) return;
  m_markedRead = true;
  if (item()->summary.seen) return;
  // Waits for the next turn of the event loop, so setSeen() does not run inside the change signal
  // being handled. With this as context, the call is dropped if the screen is destroyed first;
  // once started, it works on its own copies.
  QTimer::singleShot(0, this, [services = m_services, message = *item()] {
    runDetached(logUi(), "mark read", [services, message]() -> QCoro::Task<> {
      try {
        QCoro::Task<> marking = services.actions->setSeen(message, true);
        co_await marking;
      } catch (...) {
        // Marking read fails silently; the next synchronisation tells the truth.
      }
    });
  });
}

void MessageViewModel::threadApplied() {
  if (!m_thread || !m_thread->ready()) return;
  const std::vector<MessageItem> &rows = m_thread->items();
  const QList<MessageItem> thread(rows.begin(), rows.end());
  const MessageRef ref{m_accountId, m_mailbox, m_uid};
  const QList<EmailAccount> accounts = m_services.lists->services().accounts();
  // Without the open message the split stays empty, so a thread that arrives first shows no cards.
  // messageChanged() calls this method again when the item comes.
  const ThreadSplit split = item() ? splitThread(thread, ref) : ThreadSplit{};
  QVariantList before, after;
  for (const MessageItem &other : split.before) before << threadCard(other, accounts);
  for (const MessageItem &other : split.after) after << threadCard(other, accounts);
  // The thread may be applied again with nothing visible changed, for example after its messages
  // were marked read. Comparing first keeps the views from rebuilding their cards.
  if (before != m_before || after != m_after) {
    m_before = before;
    m_after = after;
    Q_EMIT threadChanged();
  }

  // Set on the first ready thread, even when nothing in it is unread, so messages that join the
  // thread later are not marked. The open message is left out below because messageChanged()
  // handles it.
  if (m_threadMarkedRead) return;
  m_threadMarkedRead = true;
  QList<MessageItem> unread;
  for (const MessageItem &other : thread)
    if (!other.summary.seen && !(other.ref == ref)) unread << other;
  if (unread.isEmpty()) return;
  QTimer::singleShot(0, this, [services = m_services, unread] {
    for (const MessageItem &other : unread)
      runDetached(logUi(), "mark thread read", [services, other]() -> QCoro::Task<> {
        try {
          QCoro::Task<> marking = services.actions->setSeen(other, true);
          co_await marking;
        } catch (...) {
        }
      });
  });
}

// The order of the tests matters. A failed start leaves m_message null, which would otherwise read
// as Loading for good. A load error counts as Error only while there is no item: with a ready
// cached message and a failed refresh, the state is Loaded and errorText() still gives the error.
MessageViewModel::State MessageViewModel::state() const {
  if (!m_startError.isEmpty()) return Error;
  if (!m_message) return Loading;
  if (!m_message->error().isEmpty() && !item()) return Error;
  if (!m_message->ready()) return Loading;
  return item() ? Loaded : Missing;
}

QString MessageViewModel::errorText() const {
  if (!m_startError.isEmpty()) return m_startError;
  return m_message ? m_message->error() : QString();
}

QString MessageViewModel::subject() const {
  if (!item()) return {};
  return item()->summary.subject.isEmpty() ? QStringLiteral("(без темы)") : item()->summary.subject;
}

QString MessageViewModel::category() const { return item() ? wireName(item()->category) : QString(); }
QString MessageViewModel::categoryReason() const { return item() ? item()->categoryReason : QString(); }
QString MessageViewModel::senderAddress() const { return item() ? item()->summary.from.email : QString(); }
bool MessageViewModel::flagged() const { return item() && item()->summary.flagged; }
QString MessageViewModel::code() const { return item() ? item()->code.value_or(QString()) : QString(); }
bool MessageViewModel::replyAllOffered() const { return item() && offersReplyAll(item()->summary); }

bool MessageViewModel::restoreOffered() const {
  return item() && (item()->role == MailboxRole::archive || item()->role == MailboxRole::trash);
}

MessageHeaderText MessageViewModel::header() const {
  if (!item()) return {};
  const MailSummary &s = item()->summary;
  return {.name = s.from.displayName(),
          .address = s.from.email,
          .shortDate = shortMailDate(s.date),
          .fullDate = fullMailDate(s.date),
          .recipients = recipientsLine(s),
          .to = contactsText(s.to),
          .cc = contactsText(s.cc),
          .replyTo = s.replyTo ? contactText(*s.replyTo) : QString()};
}

// The key has the form account|folder|uid. For "a|Work|2024|17" the split gives four parts: the
// first is the account "a", the middle two are joined again to "Work|2024", and the last is the
// uid 17. Fewer than three parts give null. Bodies are kept by key and owned by this object, so
// asking again returns the same one.
MessageBodyModel *MessageViewModel::bodyFor(const QString &key) {
  if (MessageBodyModel *body = m_threadBodies.value(key)) return body;
  const QStringList parts = key.split(u'|');
  if (parts.size() < 3) return nullptr;
  // The folder path may itself hold "|": the account is the first part, the UID the last.
  const MessageRef ref{parts.first(), parts.mid(1, parts.size() - 2).join(u'|'), parts.last().toLongLong()};
  auto *body = new MessageBodyModel(m_services, ref, this);
  // A body made after showImages() has missed its loop, so it takes over the current setting here.
  body->setImagesShown(m_imagesShown);
  m_threadBodies.insert(key, body);
  return body;
}

void MessageViewModel::showImages() {
  if (m_imagesShown) return;
  m_imagesShown = true;
  if (m_body) m_body->setImagesShown(true);
  for (MessageBodyModel *body : std::as_const(m_threadBodies)) body->setImagesShown(true);
  Q_EMIT imagesShownChanged();
}

void MessageViewModel::toggleFlag() {
  if (!item()) return;
  // The new value is the opposite of the flag in the copy taken now, not of the flag at the time
  // the coroutine runs. An error is shown only while the screen still exists.
  runDetached(logUi(), "reader flag",
              [services = m_services, message = *item(), alive = std::weak_ptr<bool>(m_alive)]() -> QCoro::Task<> {
                try {
                  QCoro::Task<> flagging = services.actions->setFlagged(message, !message.summary.flagged);
                  co_await flagging;
                } catch (...) {
                  if (!alive.expired()) services.readerActions->showError(std::current_exception());
                }
              });
}

void MessageViewModel::copyCode() {
  if (!code().isEmpty()) m_services.readerActions->copyCode(code());
}

void MessageViewModel::showActions() {
  if (!item()) return;
  // The callback may run after the screen is gone; the QPointer is null by then and the call does
  // nothing.
  m_services.readerActions->showActions(*item(), [self = QPointer<MessageViewModel>(this)] {
    if (self) self->close();
  });
}

void MessageViewModel::archiveOrRestore() {
  remove(restoreOffered() ? &MessageActionService::moveToInbox : &MessageActionService::archive);
}

void MessageViewModel::trash() { remove(&MessageActionService::trash); }

// Shared by archive, restore and trash, which differ only in the service method passed in. The
// screen stays open until the removal succeeds, so a failure leaves the message in view with the
// error shown.
void MessageViewModel::remove(MessageScreenServices::Removal action) {
  if (!item()) return;
  runDetached(logUi(), "reader removal",
              [this, services = m_services, action, message = *item(),
               alive = std::weak_ptr<bool>(m_alive)]() -> QCoro::Task<> {
                std::shared_ptr<PendingRemoval> removal;
                try {
                  QCoro::Task<std::shared_ptr<PendingRemoval>> removing = (services.actions->*action)(message);
                  removal = co_await removing;
                } catch (...) {
                  if (!alive.expired()) services.readerActions->showError(std::current_exception());
                  co_return;
                }
                // close() uses this object, so it must stay behind the expiry test; the lines
                // after it use the captured copies alone.
                if (!alive.expired()) close();
                // Offered even when the screen closed meanwhile: the removal
                // is real, and its undo must not vanish with the screen.
                if (removal) services.readerActions->showRemoval(removal);
              });
}

void MessageViewModel::chooseCategory(const QString &wire) {
  const std::optional<MailCategory> chosen = tryParseMailCategory(wire);
  // An unknown wire name parses to nothing and is dropped, as is the category the message already
  // has.
  if (!item() || !chosen || *chosen == item()->category) return;
  runDetached(logUi(), "reader category",
              [services = m_services, message = *item(), category = *chosen,
               alive = std::weak_ptr<bool>(m_alive)]() -> QCoro::Task<> {
                try {
                  QCoro::Task<> moving = services.readerActions->moveToCategory(message, category);
                  co_await moving;
                } catch (...) {
                  if (!alive.expired()) services.readerActions->showError(std::current_exception());
                }
              });
}

void MessageViewModel::openLink(const QUrl &uri, const QString &shownText) {
  const LinkCheck check = checkLink(uri, shownText);
  if (linkTargetOf(check.target) == LinkTarget::ignore) return;
  if (!check.ask()) {
    follow(check.target);
    return;
  }
  // Holds one link at a time: another questionable link replaces the pending one together with its
  // question.
  m_heldLink = check.target;
  m_linkQuestion = linkQuestionText(check);
  Q_EMIT linkQuestionChanged();
}

void MessageViewModel::answerLink(bool open) {
  if (m_linkQuestion.isEmpty()) return;
  // The held link and the question are cleared before the link is followed, so a second answer
  // finds no question and returns without opening it twice.
  const QUrl held = std::exchange(m_heldLink, QUrl());
  m_linkQuestion.clear();
  Q_EMIT linkQuestionChanged();
  if (open) follow(held);
}

void MessageViewModel::follow(const QUrl &uri) {
  switch (linkTargetOf(uri)) {
  case LinkTarget::browser: m_services.opener->openUrl(uri); return;
  case LinkTarget::compose:
    m_services.navigator->push(QStringLiteral("/compose"), QVariant::fromValue(ComposeRequest::mailto(uri)));
    return;
  case LinkTarget::ignore: return;
  }
}

void MessageViewModel::reply(const QString &mode) {
  if (!item()) return;
  ComposeRequest request;
  if (mode == u"replyAll")
    request.mode = ComposeMode::replyAll;
  else if (mode == u"forward")
    request.mode = ComposeMode::forward;
  else
    request.mode = ComposeMode::reply;
  // The body may not have loaded yet. The reply then opens with an empty quote and no source
  // attachments instead of waiting.
  const std::optional<MessageBody> &body = m_body ? m_body->body() : std::nullopt;
  request.source = *item();
  request.quotedText = body ? quotedTextOf(*body) : QString();
  if (body) request.sourceAttachments = body->attachments;
  request.accountId = item()->ref.accountId;
  m_services.navigator->push(QStringLiteral("/compose"), QVariant::fromValue(request));
}

void MessageViewModel::close() {
  // In a pane the owner decides what closing means, so only a signal goes out. The navigator is
  // tested because it can be null when the services were not found, and the error state can still
  // be closed.
  if (m_inPane)
    Q_EMIT closeRequested();
  else if (m_services.navigator)
    m_services.navigator->pop();
}

} // namespace olvik
