#pragma once

#include "features/compose/domain/compose_request.h"
#include "features/compose/domain/message_outbox.h"
#include "features/compose/presentation/recipient_field_model.h"
#include "shared/domain/message_body.h"
#include "shared/domain/message_item.h"
#include "shared/domain/notices.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace olvik {

struct AttachmentFile;
class CameraCapture;
class CameraPresence;
class MessageContent;

// The view-model of the compose screen: fills it once from its compose request
// (the sending account, recipients, subject, body with signature or quote,
// attachments), downloads a forwarded message's attachments one at a time
// (Send stays disabled meanwhile), switches the sending account with its
// signature, checks a message before it goes (addresses, a recipient, the
// subject) and before its changes are thrown away, and hands the finished
// message to the outbox. Questions and the leaving of the page are signals
// the screen answers. It is the QML element of the screen, which takes its
// services from the engine's container when complete; tests give them
// directly. Released with the page: a download that ends after that adds
// nothing. UI thread.
class ComposeController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  // The route's extra value: a ComposeRequest, or nothing for a blank one.
  Q_PROPERTY(QVariant request WRITE setRequest READ requestValue)
  Q_PROPERTY(QString title READ title NOTIFY filled)
  Q_PROPERTY(QStringList accountAddresses READ accountAddresses NOTIFY filled)
  Q_PROPERTY(int accountIndex READ accountIndex NOTIFY accountChanged)
  Q_PROPERTY(olvik::RecipientFieldModel *to READ to CONSTANT)
  Q_PROPERTY(olvik::RecipientFieldModel *cc READ cc CONSTANT)
  Q_PROPERTY(olvik::RecipientFieldModel *bcc READ bcc CONSTANT)
  Q_PROPERTY(QString subject READ subject WRITE setSubject NOTIFY subjectChanged)
  Q_PROPERTY(QString body READ body WRITE setBody NOTIFY bodyChanged)
  // Each attachment as {name, label, mediaType, size}.
  Q_PROPERTY(QVariantList attachments READ attachmentList NOTIFY attachmentsChanged)
  Q_PROPERTY(int loadingCount READ loadingCount NOTIFY loadingChanged)
  Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY loadingChanged)
  Q_PROPERTY(bool copiesShown READ copiesShown WRITE setCopiesShown NOTIFY copiesShownChanged)
  // The body takes the focus at open when To is prefilled, else To does.
  Q_PROPERTY(bool focusBodyFirst READ focusBodyFirst NOTIFY filled)
  Q_PROPERTY(bool cameraAvailable READ cameraAvailable NOTIFY cameraChanged)
  Q_PROPERTY(bool dirty READ dirty)

public:
  struct Services {
    QList<EmailAccount> accounts;
    ContactSuggestions *suggestions = nullptr;
    MessageContent *content = nullptr; // the forwarded message's attachment files
    // Reads the attached files, then takes the message.
    MessageOutbox *outbox = nullptr;
    // Short messages in place of the current snack bar.
    Notices *notices = nullptr;
  };

  explicit ComposeController(QObject *parent = nullptr);
  ComposeController(Services services, ComposeRequest request, QObject *parent = nullptr);
  ~ComposeController() override;

  void classBegin() override {}
  void componentComplete() override;

  void setRequest(const QVariant &request);
  QVariant requestValue() const;
  const ComposeRequest &request() const { return m_request; }

  QString title() const;
  QStringList accountAddresses() const;
  int accountIndex() const { return m_accountIndex; }
  const EmailAccount *account() const;
  RecipientFieldModel *to() { return &m_to; }
  RecipientFieldModel *cc() { return &m_cc; }
  RecipientFieldModel *bcc() { return &m_bcc; }
  QString subject() const { return m_subject; }
  void setSubject(const QString &subject);
  QString body() const { return m_body; }
  void setBody(const QString &body);
  const QList<OutgoingAttachment> &attachments() const { return m_attachments; }
  QVariantList attachmentList() const;
  int loadingCount() const { return m_loadingCount; }
  bool sendEnabled() const { return m_loadingCount == 0 && account() != nullptr; }
  bool copiesShown() const { return m_copiesShown; }
  void setCopiesShown(bool shown);
  bool focusBodyFirst() const { return !m_to.contacts().isEmpty(); }
  // A camera exists and a photo can be taken with it.
  bool cameraAvailable() const;
  // The camera row's services (tests; the screen takes them from the engine).
  void setCamera(CameraPresence *presence, CameraCapture *capture);
  bool attachmentsTouched() const { return m_attachmentsTouched; }
  // Whether closing must ask first: body, subject or the number of
  // recipients differ from what the screen opened with, or files were touched.
  bool dirty() const;
  bool closed() const { return m_closed; }

  // The send button: checks the message, asks about an empty subject
  // (askNoSubject), then hands it over and leaves.
  Q_INVOKABLE void send();
  // The answer to askNoSubject: true sends without a subject.
  Q_INVOKABLE void answerNoSubject(bool sendAnyway);
  // Any attempt to leave: asks (askDiscard) when something changed, else leaves.
  Q_INVOKABLE void requestLeave();
  // The answer to askDiscard.
  Q_INVOKABLE void discard();
  Q_INVOKABLE void switchAccount(int index);
  // Picked files, in order.
  Q_INVOKABLE void addFiles(const QList<QUrl> &files);
  Q_INVOKABLE void removeAttachment(int index);
  // "Снять на камеру": takes one photo and attaches it as a JPEG.
  Q_INVOKABLE void takePhoto();

Q_SIGNALS:
  void filled();
  void accountChanged();
  void subjectChanged();
  void bodyChanged();
  void attachmentsChanged();
  void loadingChanged();
  void copiesShownChanged();
  void cameraChanged();
  // The body's caret goes to its start (at open and after a signature swap).
  void bodyCaretToStart();
  void askNoSubject();
  void askDiscard();
  // The screen is done: the page leaves without asking.
  void leave();

private:
  void open();
  void servicesFromEngine();
  void sendChecked();
  static QCoro::Task<> readThenHandOver(QPointer<ComposeController> self, Services services, OutgoingMessage message);
  void close();
  void addAttachment(OutgoingAttachment attachment);
  static QCoro::Task<> forwardAttachments(QPointer<ComposeController> self, std::shared_ptr<bool> alive,
                                          Services services, MessageItem source, QList<AttachmentInfo> attachments);

  Services m_services;
  QPointer<CameraPresence> m_camera;
  CameraCapture *m_capture = nullptr;
  ComposeRequest m_request;
  bool m_opened = false;
  bool m_closed = false;
  int m_accountIndex = -1;
  RecipientFieldModel m_to, m_cc, m_bcc;
  QString m_subject;
  QString m_body;
  QList<OutgoingAttachment> m_attachments;
  int m_loadingCount = 0;
  bool m_copiesShown = false;
  bool m_attachmentsTouched = false;
  QString m_initialBody;
  QString m_initialSubject;
  qsizetype m_initialRecipients = 0;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace olvik
