#pragma once

#include "features/mail/presentation/reader/message_screen_services.h"
#include "shared/domain/message_body.h"
#include "shared/domain/message_item.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace olvik {

// The body of one message as the reader shows it, for the open message and
// for each expanded thread card: loads it (reading the message from the cache
// first), and decides its parts: the "Показать картинки" button, the HTML the
// view gets and whether it may load remote images (with saved images inlined
// when offline storage is on), or the plain text, or that there is no text;
// and the attachments, which it opens or saves. Made by MessageViewModel, whose
// remote-images flag it follows; lives as long as that screen. UI thread.
class MessageBodyModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Bodies come from the message screen")
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
  Q_PROPERTY(bool imagesButton READ imagesButton NOTIFY changed)
  Q_PROPERTY(bool htmlShown READ htmlShown NOTIFY changed)
  Q_PROPERTY(bool htmlPending READ htmlPending NOTIFY changed)
  Q_PROPERTY(QString html READ html NOTIFY changed)
  // The pictures the HTML names by "cid:" (an InlinePartList), for the view.
  Q_PROPERTY(QVariant inlineParts READ inlineParts NOTIFY changed)
  Q_PROPERTY(bool remoteImagesAllowed READ remoteImagesAllowed NOTIFY changed)
  Q_PROPERTY(QString plainText READ plainText NOTIFY changed)
  Q_PROPERTY(bool noText READ noText NOTIFY changed)
  Q_PROPERTY(QString attachmentsHeading READ attachmentsHeading NOTIFY changed)
  // Each: name, safeName, size (text), image, openable, busy.
  Q_PROPERTY(QVariantList attachments READ attachments NOTIFY changed)

public:
  MessageBodyModel(MessageScreenServices services, MessageRef ref, QObject *parent = nullptr);
  ~MessageBodyModel() override;

  bool loading() const { return !m_body && m_error.isEmpty(); }
  QString error() const { return m_error; }
  // The failure's own message, for logs and tests; users see `error`.
  QString failure() const { return m_failure; }
  bool loaded() const { return m_body.has_value(); }
  bool imagesButton() const;
  bool htmlShown() const;
  bool htmlPending() const;
  QString html() const;
  QVariant inlineParts() const;
  bool remoteImagesAllowed() const;
  QString plainText() const;
  bool noText() const;
  QString attachmentsHeading() const;
  QVariantList attachments() const;

  const std::optional<MessageBody> &body() const { return m_body; }
  const std::optional<MessageItem> &item() const { return m_item; }

  // The screen's "Показать картинки" flag.
  void setImagesShown(bool shown);
  // Loads the body again after a failure.
  Q_INVOKABLE void retry();
  // Opens the attachment with the system when its kind cannot run; otherwise,
  // and when the file turns out to be a program, asks for a place to save it
  // (saveRequested). A busy attachment ignores the call.
  Q_INVOKABLE void openAttachment(int index);
  // Saves the attachment to `target` (a file URL the user chose); when the
  // name is taken, asks first (replaceAsked) and writes nothing.
  Q_INVOKABLE void saveAttachment(int index, const QUrl &target);
  // Saves the attachment over the file at `target` the user agreed to replace.
  Q_INVOKABLE void replaceWithAttachment(int index, const QUrl &target);

Q_SIGNALS:
  void changed();
  // The file dialog is to ask where attachment `index` goes.
  void saveRequested(int index, const QString &suggestedName);
  // A file named `fileName` is already at `target`: the user is to say
  // whether attachment `index` replaces it.
  void replaceAsked(int index, const QUrl &target, const QString &fileName);

private:
  void load();
  bool remoteShown() const;
  bool offlineHtmlUsed() const;
  void loadOfflineHtml();
  void setBusy(const QString &fetchId, bool busy);
  void save(int index, const QUrl &target, bool replace);

  MessageScreenServices m_services;
  MessageRef m_ref;
  bool m_imagesShown = false;
  bool m_remoteSetting = false;
  bool m_offlineEnabled = false;
  quint64 m_generation = 0;
  std::optional<MessageItem> m_item;
  std::optional<MessageBody> m_body;
  QString m_error;
  QString m_failure;
  // The offline HTML: not asked yet, asked, then its value (or the body's own
  // HTML after its failure).
  bool m_offlineAsked = false;
  std::optional<QString> m_offlineHtml;
  QSet<QString> m_busy;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace olvik
