/*
 * Turns a MimeDraft into the bytes of a mail message, using a GMime object tree that lives only
 * for the duration of the call. buildMimeMessage checks the fields, fills in the headers, attaches
 * the text alone or inside a multipart/mixed, and then renders the finished tree, a second time
 * without Bcc if there are Bcc recipients. The check helpers throw on bad input, and the Ref and
 * CharPtr owners release what has been built by then. newMessageId also works on its own, for a
 * caller that needs an ID before building.
 */
#include "mime/mime_builder.h"

#include "mime/gmime_support.h"

#include <stdexcept>

namespace olvik {

namespace {

// A line break inside a value could end its header and start another, so such values are refused,
// not repaired. `what` names the field in the exception text.
void checkBytesLine(const QByteArray &value, const char *what) {
  if (value.contains('\r') || value.contains('\n') || value.contains('\0'))
    throw std::invalid_argument(std::string("Перевод строки в поле письма: ") + what);
}

void checkLine(const QString &value, const char *what) { checkBytesLine(value.toUtf8(), what); }

void checkAddress(const MailAddress &a) {
  checkLine(a.name, "имя");
  checkLine(a.address, "адрес");
  // An address of blanks alone is refused too, while an empty name is allowed.
  if (a.address.trimmed().isEmpty()) throw std::invalid_argument("Пустой адрес в письме");
}

// The addresses go into a list of their own first and join the message's in
// one step: every change of the message's list writes its header anew, which
// one address at a time makes building quadratic in the recipients.
void addAddresses(GMimeMessage *message, GMimeAddressType type, const QList<MailAddress> &list) {
  if (list.isEmpty()) return;
  gmime::Ref<InternetAddressList> addresses(internet_address_list_new());
  for (const MailAddress &a : list) {
    checkAddress(a);
    const QByteArray name = a.name.trimmed().toUtf8();
    const QByteArray address = a.address.trimmed().toUtf8();
    // The list takes its own reference to the mailbox, so this one can be released at the end of
    // each round. A null name stands for an address without a display name.
    gmime::Ref<InternetAddress> mailbox(
        internet_address_mailbox_new(name.isEmpty() ? nullptr : name.constData(), address.constData()));
    internet_address_list_add(addresses.get(), mailbox.get());
  }
  internet_address_list_append(g_mime_message_get_addresses(message, type), addresses.get());
}

gmime::Ref<GMimeStream> memoryStream(const QByteArray &bytes) {
  gmime::Ref<GMimeStream> stream(g_mime_stream_mem_new());
  g_mime_stream_write(stream.get(), bytes.constData(), size_t(bytes.size()));
  // Writing leaves the position at the end; without the reset, reading would start there and find
  // no data.
  g_mime_stream_reset(stream.get());
  return stream;
}

QByteArray render(GMimeMessage *message, bool withBcc) {
  GMimeFormatOptions *options = g_mime_format_options_new();
  g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
  // The header is hidden in this output only and stays in the message, so the order of the two
  // renderings does not matter.
  if (!withBcc) g_mime_format_options_add_hidden_header(options, "Bcc");
  gmime::CharPtr text(g_mime_object_to_string(GMIME_OBJECT(message), options));
  g_mime_format_options_free(options);
  return text ? QByteArray(text.get()) : QByteArray();
}

} // namespace

BuiltMessage buildMimeMessage(const MimeDraft &draft) {
  gmime::ensureInitialised();
  // The sender is checked before anything is built, so an empty From address throws here;
  // addAddresses checks the recipients as it reaches them.
  checkAddress(draft.from);
  checkLine(draft.subject, "тема");
  checkLine(draft.inReplyTo, "In-Reply-To");
  checkLine(draft.references, "References");

  gmime::Ref<GMimeMessage> message(g_mime_message_new(TRUE));
  addAddresses(message.get(), GMIME_ADDRESS_TYPE_FROM, {draft.from});
  addAddresses(message.get(), GMIME_ADDRESS_TYPE_TO, draft.to);
  addAddresses(message.get(), GMIME_ADDRESS_TYPE_CC, draft.cc);
  addAddresses(message.get(), GMIME_ADDRESS_TYPE_BCC, draft.bcc);
  g_mime_message_set_subject(message.get(), draft.subject.toUtf8().constData(), "utf-8");

  // The instant is built in UTC and then moved to the draft's own offset, so the Date header keeps
  // the sender's local time: 12:00 at +03:00 becomes 09:00 UTC and is written as 12:00 +0300.
  const QDateTime when = draft.date.isValid() ? draft.date : QDateTime::currentDateTime();
  GDateTime *date = g_date_time_new_from_unix_utc(when.toSecsSinceEpoch());
  GTimeZone *zone = g_time_zone_new_offset(when.offsetFromUtc());
  GDateTime *local = g_date_time_to_timezone(date, zone);
  g_mime_message_set_date(message.get(), local);
  g_date_time_unref(local);
  g_date_time_unref(date);
  g_time_zone_unref(zone);

  // The check sees the untrimmed value, so a line break at either end throws and is not silently
  // trimmed away.
  checkLine(draft.messageId, "Message-Id");
  QString messageId = draft.messageId.trimmed();
  if (messageId.isEmpty()) messageId = newMessageId(draft.from.address);
  // GMime writes the angle brackets itself.
  QString bare = messageId;
  // Brackets come off only as a pair. The bare form goes to GMime, and the returned messageId puts
  // them back, so "<a@b>" and "a@b" give the same result.
  if (bare.startsWith(u'<') && bare.endsWith(u'>')) bare = bare.mid(1, bare.size() - 2);
  g_mime_message_set_message_id(message.get(), bare.toUtf8().constData());

  if (!draft.inReplyTo.trimmed().isEmpty())
    g_mime_object_set_header(GMIME_OBJECT(message.get()), "In-Reply-To", draft.inReplyTo.trimmed().toUtf8().constData(),
                             nullptr);
  // simplified() turns each run of blanks between the IDs into one space.
  if (!draft.references.trimmed().isEmpty())
    g_mime_object_set_header(GMIME_OBJECT(message.get()), "References",
                             draft.references.simplified().toUtf8().constData(), nullptr);

  gmime::Ref<GMimeTextPart> text(g_mime_text_part_new_with_subtype("plain"));
  g_mime_text_part_set_text(text.get(), draft.text.toUtf8().constData());
  g_mime_text_part_set_charset(text.get(), "utf-8");
  // The choice depends on the content, so the text must be set before this call. The 7-bit
  // constraint means text beyond ASCII gets a transfer encoding.
  g_mime_part_set_content_encoding(GMIME_PART(text.get()), g_mime_part_get_best_content_encoding(
                                                               GMIME_PART(text.get()), GMIME_ENCODING_CONSTRAINT_7BIT));

  if (draft.attachments.isEmpty()) {
    g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(text.get()));
  } else {
    gmime::Ref<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
    g_mime_multipart_add(mixed.get(), GMIME_OBJECT(text.get()));
    for (const MimeAttachment &a : draft.attachments) {
      checkLine(a.fileName, "имя файла");
      checkBytesLine(a.mediaType, "тип вложения");
      const QByteArray type = a.mediaType.isEmpty() ? QByteArray("application/octet-stream") : a.mediaType;
      // "image/png" splits at 5 into "image" and "png". A type with no slash, or with one at the
      // start, has no usable major part and becomes application/octet-stream.
      const qsizetype slash = type.indexOf('/');
      const QByteArray major = slash > 0 ? type.left(slash) : QByteArray("application");
      const QByteArray minor = slash > 0 ? type.mid(slash + 1) : QByteArray("octet-stream");
      gmime::Ref<GMimePart> part(g_mime_part_new_with_type(major.constData(), minor.constData()));
      g_mime_object_set_disposition(GMIME_OBJECT(part.get()), "attachment");
      g_mime_part_set_filename(part.get(), a.fileName.toUtf8().constData());
      // The size is that of the raw data, before base64 makes it about a third longer.
      g_mime_object_set_content_disposition_parameter(GMIME_OBJECT(part.get()), "size",
                                                      QByteArray::number(a.data.size()).constData());
      gmime::Ref<GMimeStream> stream = memoryStream(a.data);
      gmime::Ref<GMimeDataWrapper> content(
          g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
      g_mime_part_set_content(part.get(), content.get());
      g_mime_part_set_content_encoding(part.get(), GMIME_CONTENT_ENCODING_BASE64);
      g_mime_multipart_add(mixed.get(), GMIME_OBJECT(part.get()));
    }
    g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(mixed.get()));
  }

  BuiltMessage out;
  out.bytes = render(message.get(), true);
  // Both forms come from the same message object and so share one Message-Id and Date. Without Bcc
  // recipients the second rendering is saved.
  out.bytesWithoutBcc = draft.bcc.isEmpty() ? out.bytes : render(message.get(), false);
  out.messageId = QStringLiteral("<%1>").arg(bare);
  return out;
}

QString newMessageId(const QString &fromAddress) {
  gmime::ensureInitialised();
  const QString address = fromAddress.trimmed();
  // The last "@" counts. Without one, lastIndexOf gives -1 and mid(0) returns the whole text,
  // which is why the next line tests for "@" as well as for an empty domain.
  QString domain = address.mid(address.lastIndexOf(QLatin1Char('@')) + 1);
  if (domain.isEmpty() || !address.contains(QLatin1Char('@'))) domain = QStringLiteral("localhost");
  gmime::CharPtr id(g_mime_utils_generate_message_id(domain.toUtf8().constData()));
  return QStringLiteral("<%1>").arg(QString::fromUtf8(id.get()));
}

} // namespace olvik
