/*
 * Drives one compose screen from opening to leaving. Construction with services and
 * componentComplete() both end in open(), which fills the fields once and records the initial
 * state that dirty() compares with later. Sending passes through send(), sendChecked() and
 * readThenHandOver(), with answerNoSubject() as a second way into sendChecked(). Forwarded
 * downloads and the file reading before a send share m_loadingCount, and a count above zero keeps
 * Send disabled. The background coroutines may outlive the screen, so they work on copies and look
 * at a QPointer before touching members.
 */
#include "features/compose/presentation/compose_controller.h"

#include "core/services/service_registry.h"
#include "core/storage/mail_cache.h"
#include "features/accounts/data/accounts_controller.h"
#include "features/compose/data/outbox_controller.h"
#include "features/compose/presentation/compose_prefill.h"
#include "features/mail/data/message_content.h"
#include "features/mail/domain/safe_file_name.h"
#include "shared/domain/camera.h"
#include "shared/domain/formatters.h"
#include "shared/widgets/snack_bar_host.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <QFileInfo>
#include <QQmlEngine>

namespace olvik {

namespace {

const QString kAddressError = QStringLiteral("Проверьте адрес — в нём ошибка");

// The size of a regular file, or nothing for a missing path or a directory, so that callers can
// tell an empty file (0) from no file.
std::optional<qint64> fileSizeOf(const QString &path) {
  const QFileInfo info(path);
  if (!info.isFile()) return std::nullopt;
  return info.size();
}

} // namespace

ComposeController::ComposeController(QObject *parent) : QObject(parent) {}

ComposeController::ComposeController(Services services, ComposeRequest request, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_request(std::move(request)) {
  open();
}

// Coroutines hold their own share of this flag, so clearing it tells them that destruction has
// begun, before the QObject base clears their QPointers.
ComposeController::~ComposeController() { *m_alive = false; }

// QML calls this after the element's initial properties are set, so m_request already holds the
// route's value. The services must come first, because open() reads the accounts and hands on the
// suggestion source.
void ComposeController::componentComplete() {
  servicesFromEngine();
  open();
}

// The account list is copied, so m_accountIndex refers to a list that does not change under the
// open screen. The other services are kept as plain pointers and are not owned here.
void ComposeController::servicesFromEngine() {
  const ServiceRegistry &registry = ServiceRegistry::of(this);
  m_services.accounts = registry.get<AccountsController>().accounts();
  m_services.suggestions = &registry.get<MailCache>();
  m_services.content = &registry.get<MessageContent>();
  m_services.outbox = &registry.get<OutboxController>();
  setCamera(&registry.get<CameraPresence>(), &registry.get<CameraCapture>());
  m_services.notices = &registry.get<SnackBarHost>();
}

// Ignored once open() has run, because the fields are already filled from the earlier request. A
// value that is not a ComposeRequest gives a default one.
void ComposeController::setRequest(const QVariant &request) {
  if (m_opened) return;
  m_request = request.canConvert<ComposeRequest>() ? request.value<ComposeRequest>() : ComposeRequest{};
}

QVariant ComposeController::requestValue() const { return QVariant::fromValue(m_request); }

void ComposeController::open() {
  if (m_opened) return;
  m_opened = true;
  for (RecipientFieldModel *field : {&m_to, &m_cc, &m_bcc}) field->setSuggestionSource(m_services.suggestions);

  const QList<EmailAccount> &accounts = m_services.accounts;
  // Falls back to the first account when the request names none or an unknown one, and to -1
  // without accounts; account() is then null and Send stays disabled.
  m_accountIndex = accounts.isEmpty() ? -1 : 0;
  for (qsizetype i = 0; i < accounts.size(); ++i)
    if (m_request.accountId && accounts[i].id == *m_request.accountId) {
      m_accountIndex = int(i);
      break;
    }

  const ComposeFill fill = prefill(m_request, account() ? *account() : EmailAccount{});
  m_to.setContacts(fill.to);
  m_cc.setContacts(fill.cc);
  m_bcc.setContacts(fill.bcc);
  m_subject = fill.subject;
  m_body = fill.body;
  m_attachments = fill.attachments;

  // The baseline is taken after the prefill, so a signature or quote put in by the screen does not
  // count as the user's change.
  m_initialBody = m_body;
  m_initialSubject = m_subject;
  m_initialRecipients = m_to.count() + m_cc.count() + m_bcc.count();
  m_copiesShown = m_cc.count() > 0 || m_bcc.count() > 0;
  // A restored message or a request that brings files starts as touched, so requestLeave() asks
  // even before the first edit.
  m_attachmentsTouched = m_request.restoredMessage.has_value() || !m_request.attachments.isEmpty();
  // The signals go out once the whole state is in place, so a handler reading another property
  // sees its filled value. The caret signal follows bodyChanged, so the caret moves within the new
  // text.
  Q_EMIT filled();
  Q_EMIT accountChanged();
  Q_EMIT subjectChanged();
  Q_EMIT bodyChanged();
  Q_EMIT attachmentsChanged();
  Q_EMIT copiesShownChanged();
  Q_EMIT loadingChanged();
  Q_EMIT bodyCaretToStart();

  if (m_request.mode == ComposeMode::forward && m_request.source && !m_request.sourceAttachments.isEmpty() &&
      m_services.content) {
    // The lambda calls a static coroutine that takes its arguments by value, so they live in the
    // coroutine's frame and stay valid across its waits without the lambda.
    runDetached(logUi(), "forwarded attachments",
                [self = QPointer<ComposeController>(this), alive = m_alive, services = m_services,
                 source = *m_request.source, attachments = m_request.sourceAttachments] {
                  return forwardAttachments(self, alive, services, source, attachments);
                });
  }
}

QCoro::Task<> ComposeController::forwardAttachments(QPointer<ComposeController> self, std::shared_ptr<bool> alive,
                                                    Services services, MessageItem source,
                                                    QList<AttachmentInfo> attachments) {
  for (const AttachmentInfo &attachment : attachments) {
    // Tested before each download, so closing the screen stops the remaining ones. Between two
    // files the count falls and rises again without a wait, so no user input gets in while Send is
    // briefly enabled.
    if (!*alive || !self || self->m_closed) co_return;
    ++self->m_loadingCount;
    Q_EMIT self->loadingChanged();
    std::optional<OutgoingAttachment> added;
    // A failed download, or a file that is not there afterwards, leaves `added` empty: that
    // attachment is left out and the loop goes on with the next.
    try {
      auto downloading = services.content->downloadAttachment(source, attachment);
      const AttachmentFile file = co_await downloading;
      if (const std::optional<qint64> size = fileSizeOf(file.path))
        // The name from the mail goes into the MIME part only; the file is the loader's own.
        added = OutgoingAttachment{file.path, attachment.fileName, attachment.mediaType, *size};
    } catch (const std::exception &error) {
      qCDebug(logUi) << "a forwarded attachment was left out:" << error.what();
    }
    // The wait may have outlasted the screen, so it is tested again before members are touched.
    if (!*alive || !self || self->m_closed) co_return;
    if (added) self->addAttachment(std::move(*added));
    --self->m_loadingCount;
    Q_EMIT self->loadingChanged();
  }
}

QString ComposeController::title() const {
  switch (m_request.mode) {
  case ComposeMode::reply:
  case ComposeMode::replyAll: return QStringLiteral("Ответ");
  case ComposeMode::forward: return QStringLiteral("Пересылка");
  case ComposeMode::blank: break;
  }
  return QStringLiteral("Новое письмо");
}

QStringList ComposeController::accountAddresses() const {
  QStringList addresses;
  for (const EmailAccount &account : m_services.accounts) addresses.append(account.email);
  return addresses;
}

// The pointer leads into m_services.accounts and holds only while that list is unchanged. Null
// when the index is out of range, which includes the -1 of a screen without accounts.
const EmailAccount *ComposeController::account() const {
  if (m_accountIndex < 0 || m_accountIndex >= m_services.accounts.size()) return nullptr;
  return &m_services.accounts[m_accountIndex];
}

void ComposeController::setSubject(const QString &subject) {
  if (subject == m_subject) return;
  m_subject = subject;
  Q_EMIT subjectChanged();
}

// The comparison ends the round trip with a bound editor: text written back after bodyChanged is
// equal and emits nothing more.
void ComposeController::setBody(const QString &body) {
  if (body == m_body) return;
  m_body = body;
  Q_EMIT bodyChanged();
}

// shownFileName() is applied to what the page displays; the stored name in m_attachments stays as
// it came and is the one that goes into the message.
QVariantList ComposeController::attachmentList() const {
  QVariantList list;
  for (const OutgoingAttachment &attachment : m_attachments)
    list.append(QVariantMap{{QStringLiteral("name"), shownFileName(attachment.name)},
                            {QStringLiteral("label"),
                             shownFileName(attachment.name) + QStringLiteral(" · ") + formatFileSize(attachment.size)},
                            {QStringLiteral("mediaType"), attachment.mediaType},
                            {QStringLiteral("size"), attachment.size}});
  return list;
}

void ComposeController::setCopiesShown(bool shown) {
  if (shown == m_copiesShown) return;
  m_copiesShown = shown;
  Q_EMIT copiesShownChanged();
}

bool ComposeController::dirty() const {
  return m_body != m_initialBody || m_subject != m_initialSubject ||
         m_to.count() + m_cc.count() + m_bcc.count() != m_initialRecipients || m_attachmentsTouched;
}

void ComposeController::send() {
  if (m_closed || !sendEnabled()) return;
  const QList<RecipientFieldModel *> fields =
      m_copiesShown ? QList<RecipientFieldModel *>{&m_to, &m_cc, &m_bcc} : QList<RecipientFieldModel *>{&m_to};
  // Text still being typed in a field is committed first, so the recipient count below includes
  // it. Hidden Cc and Bcc fields are not committed, but contacts they already hold are counted,
  // checked and sent.
  for (RecipientFieldModel *field : fields) {
    if (!field->commitPending()) {
      m_services.notices->say(kAddressError);
      return;
    }
  }
  if (m_to.count() + m_cc.count() + m_bcc.count() == 0) {
    m_services.notices->say(QStringLiteral("Добавьте адресата"));
    return;
  }
  // Recipients that came with the request (a reply, a link, the host) meet
  // the same check as typed ones before they reach the outbox.
  if (!m_to.allValid() || !m_cc.allValid() || !m_bcc.allValid()) {
    // Opens the copy fields when the bad address is in one of them, so the user can see what to
    // correct. With a mistake in To alone they stay as they are.
    setCopiesShown(m_copiesShown || !m_cc.allValid() || !m_bcc.allValid());
    m_services.notices->say(kAddressError);
    return;
  }
  // Sending pauses here. answerNoSubject(true) goes on directly with sendChecked() and does not
  // repeat the checks above.
  if (m_subject.trimmed().isEmpty()) {
    Q_EMIT askNoSubject();
    return;
  }
  sendChecked();
}

void ComposeController::answerNoSubject(bool sendAnyway) {
  if (sendAnyway) sendChecked();
}

// Tests the state again, because the answer to askNoSubject may come after the screen has closed
// or a download has begun.
void ComposeController::sendChecked() {
  const EmailAccount *from = account();
  if (m_closed || !from || m_loadingCount > 0) return;
  const bool answers = m_request.mode == ComposeMode::reply || m_request.mode == ComposeMode::replyAll;
  // A snapshot: edits made while the files are read do not reach this message. A forward also has
  // a source, but it is not passed as the message answered.
  OutgoingMessage message{*from,
                          m_to.contacts(),
                          m_cc.contacts(),
                          m_bcc.contacts(),
                          m_subject.trimmed(),
                          m_body,
                          m_attachments,
                          answers ? m_request.source : std::nullopt};
  // Send stays off while the files are read, so a second press sends nothing twice.
  ++m_loadingCount;
  Q_EMIT loadingChanged();
  runDetached(logUi(), "reading the attachments to send",
              [self = QPointer(this), services = m_services, message = std::move(message)]() mutable {
                return readThenHandOver(self, std::move(services), std::move(message));
              });
}

// Works from its own copies until the message is handed over, and needs `self` only afterwards.
// After a refusal the screen stays open with its contents, and Send is enabled again once nothing
// else is loading.
QCoro::Task<> ComposeController::readThenHandOver(QPointer<ComposeController> self, Services services,
                                                  OutgoingMessage message) {
  // Empty stands for success. OutgoingMessageError is caught before its base std::exception, so
  // its own text reaches the user, while other errors are logged and get a general one.
  QString refusal;
  try {
    QCoro::Task<OutgoingMessage> reading = services.outbox->read(std::move(message));
    OutgoingMessage ready = co_await reading;
    // The user pressed Send: the message goes to the outbox even when the
    // screen has gone meanwhile.
    services.outbox->send(std::move(ready));
  } catch (const OutgoingMessageError &error) {
    refusal = error.message();
  } catch (const std::exception &error) {
    qCWarning(logUi) << "reading the attachments to send failed:" << error.what();
    refusal = QStringLiteral("Не удалось прочитать вложения");
  }
  if (!self) co_return;
  // Balances the increment made in sendChecked().
  --self->m_loadingCount;
  Q_EMIT self->loadingChanged();
  if (refusal.isEmpty()) {
    self->close();
  } else {
    services.notices->say(refusal);
  }
}

void ComposeController::requestLeave() {
  if (m_closed) return;
  if (dirty())
    Q_EMIT askDiscard();
  else
    close();
}

void ComposeController::discard() {
  if (!m_closed) close();
}

// The flag is set before the signal, so a handler that calls requestLeave() or discard() again
// returns without a second leave().
void ComposeController::close() {
  m_closed = true;
  Q_EMIT leave();
}

// Replaces the first occurrence of the old signature block: with blocks "\n\nAnna" and
// "\n\nOffice", the body "Hi\n\nAnna" becomes "Hi\n\nOffice". If the old account has no signature
// or the user has altered it in the text, the body stays as it is and just the account changes.
void ComposeController::switchAccount(int index) {
  if (index < 0 || index >= m_services.accounts.size() || index == m_accountIndex || !account()) return;
  const QString oldBlock = signatureBlock(*account());
  const QString newBlock = signatureBlock(m_services.accounts[index]);
  if (!oldBlock.isEmpty()) {
    const qsizetype at = m_body.indexOf(oldBlock);
    if (at >= 0) {
      // Must be read before setBody() changes m_body. An unedited body takes the new text as its
      // baseline and stays clean; an edited one keeps the old baseline.
      const bool untouched = m_body == m_initialBody;
      setBody(QString(m_body).replace(at, oldBlock.size(), newBlock));
      if (untouched) m_initialBody = m_body;
      Q_EMIT bodyCaretToStart();
    }
  }
  m_accountIndex = index;
  Q_EMIT accountChanged();
  // sendEnabled depends on the account too and is announced through this signal.
  Q_EMIT loadingChanged();
}

void ComposeController::addFiles(const QList<QUrl> &files) {
  for (const QUrl &url : files) {
    if (m_closed) return;
    // A URL that is not a local file is tried as its full text, the form in which Qt's file
    // classes take Android content URIs.
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
    const std::optional<qint64> size = fileSizeOf(path);
    // Skipped without marking the attachments as touched, since nothing was added.
    if (!size) continue;
    m_attachmentsTouched = true;
    const QFileInfo info(path);
    const QString name = info.fileName().isEmpty() ? info.baseName() : info.fileName();
    addAttachment(OutgoingAttachment{path, name, guessMediaType(name), *size});
  }
}

// Leaves m_attachmentsTouched to the callers: addFiles() sets it, while finished forward downloads
// do not make the screen dirty.
void ComposeController::addAttachment(OutgoingAttachment attachment) {
  m_attachments.append(std::move(attachment));
  Q_EMIT attachmentsChanged();
}

void ComposeController::removeAttachment(int index) {
  if (index < 0 || index >= m_attachments.size()) return;
  m_attachments.removeAt(index);
  Q_EMIT attachmentsChanged();
}

bool ComposeController::cameraAvailable() const { return m_camera && m_capture && m_camera->available(); }

// The old presence is disconnected first, so its later changes no longer reach this screen. Either
// pointer may be null, and cameraAvailable() is then false.
void ComposeController::setCamera(CameraPresence *presence, CameraCapture *capture) {
  if (m_camera) disconnect(m_camera, nullptr, this, nullptr);
  m_camera = presence;
  m_capture = capture;
  if (presence) connect(presence, &CameraPresence::availableChanged, this, &ComposeController::cameraChanged);
  Q_EMIT cameraChanged();
}

void ComposeController::takePhoto() {
  if (!cameraAvailable()) return;
  runDetached(logUi(), "camera photo",
              [self = QPointer<ComposeController>(this), capture = m_capture]() -> QCoro::Task<> {
                // Three outcomes: a path, an error text to show, or neither, in which case nothing
                // happens.
                std::optional<QString> photo;
                QString failure;
                try {
                  photo = co_await capture->takePhoto();
                } catch (const std::exception &error) {
                  failure = QString::fromUtf8(error.what());
                }
                if (!self || self->m_closed) co_return;
                if (!failure.isEmpty()) {
                  self->m_services.notices->say(failure);
                  co_return;
                }
                // Going through addFiles() gives the photo its name, media type and size check,
                // and marks the attachments as touched.
                if (photo) self->addFiles({QUrl::fromLocalFile(*photo)});
              });
}

} // namespace olvik
