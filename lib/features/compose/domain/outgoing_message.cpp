/*
 * Checks and prepares a message before it is sent. The address checks go from the whole message to
 * one address, its domain and each label, and throw at the first failure with a text for the user.
 * Attachment loading works on its own copy of the message and returns it with every file's bytes
 * filled in, or throws.
 */
#include "features/compose/domain/outgoing_message.h"

#include <QFile>
#include <QRegularExpression>

namespace olvik {

namespace {

bool isDomainLabel(QStringView label) {
  if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-') return false;
  for (const QChar c : label)
    if (!(c.isLetterOrNumber() || c == u'-')) return false;
  return true;
}

bool isSendableDomain(QStringView domain) {
  if (domain.size() > 255) return false;
  if (domain.startsWith(u'[') && domain.endsWith(u']')) {
    static const QRegularExpression literal(QStringLiteral("^\\[[0-9A-Za-z:.]+\\]$"));
    return literal.match(domain).hasMatch();
  }
  const auto labels = domain.split(u'.');
  // Empty parts are kept by the split, so "x..org" and "x.org." fail on an empty label. Letters of
  // any script pass, as in "почта.рф".
  for (const QStringView label : labels)
    if (!isDomainLabel(label)) return false;
  return !labels.isEmpty();
}

QString addressError(const QString &address) {
  return QStringLiteral("Адрес «%1» написан с ошибкой. Исправьте его и отправьте письмо снова.")
      .arg(singleLineHeaderText(address).left(200));
}

} // namespace

bool isSendableAddress(const QString &address) {
  // The last "@" divides the address; with none the index is -1, and the next line refuses it
  // together with an empty local part.
  const qsizetype at = address.lastIndexOf(u'@');
  if (at <= 0 || at == address.size() - 1 || address.size() > 320) return false;
  for (const QChar c : address) {
    // Blanks, control characters and angle brackets could end the address early or start a new
    // line where it is placed in a mail command or header.
    if (c.unicode() <= 0x20 || c.unicode() == 0x7f || c == u'<' || c == u'>' || c.isSpace() ||
        c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
      return false;
  }
  return isSendableDomain(QStringView(address).mid(at + 1));
}

void checkAddresses(const OutgoingMessage &message) {
  if (!isSendableAddress(message.account.email)) throw OutgoingMessageError(addressError(message.account.email));
  const auto recipients = message.recipients();
  if (recipients.isEmpty()) throw OutgoingMessageError(QStringLiteral("Укажите хотя бы одного получателя."));
  for (const MailContact &contact : recipients)
    if (!isSendableAddress(contact.email)) throw OutgoingMessageError(addressError(contact.email));
}

OutgoingMessage withAttachmentData(OutgoingMessage message) {
  qint64 total = 0;
  for (OutgoingAttachment &attachment : message.attachments) {
    // Attachments that already hold their bytes are not read again but still count towards the
    // total, so a second call opens no file.
    if (!attachment.data) {
      QFile file(attachment.file);
      // The size is checked before reading so a huge file is never pulled into memory.
      if (!file.open(QIODevice::ReadOnly))
        throw OutgoingMessageError(QStringLiteral("Не удалось прочитать вложение «%1».").arg(attachment.name));
      if (total + file.size() > kMaxAttachmentBytes)
        throw OutgoingMessageError(QStringLiteral("Вложения больше 25 МБ. Уберите часть файлов и отправьте снова."));
      // The file may have grown since its size was checked, so the read is capped at one byte over
      // what is left. With 10 bytes left it takes at most 11, enough for the total check below to
      // refuse it.
      QByteArray bytes = file.read(kMaxAttachmentBytes - total + 1);
      // A failed read also returns an empty array, so only the error state tells it from an empty
      // file.
      if (file.error() != QFileDevice::NoError)
        throw OutgoingMessageError(QStringLiteral("Не удалось прочитать вложение «%1».").arg(attachment.name));
      attachment.data = std::move(bytes);
      attachment.size = attachment.data->size();
    }
    total += attachment.data->size();
    if (total > kMaxAttachmentBytes)
      throw OutgoingMessageError(QStringLiteral("Вложения больше 25 МБ. Уберите часть файлов и отправьте снова."));
  }
  return message;
}

QString singleLineHeaderText(const QString &text) {
  // A whole run of control characters or line separators becomes one blank: "Hi\r\nBcc: x" turns
  // into "Hi Bcc: x".
  static const QRegularExpression controls(QStringLiteral("[\\x{0}-\\x{1f}\\x{7f}\\x{85}\\x{2028}\\x{2029}]+"));
  QString result = text;
  result.replace(controls, QStringLiteral(" "));
  return result;
}

} // namespace olvik
