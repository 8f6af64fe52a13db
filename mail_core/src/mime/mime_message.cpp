/*
 * Turns raw message bytes into Qt values in one pass. parse() has GMime build an object tree, then
 * a short-lived reader copies headers, addresses and leaf parts into the result, so nothing
 * returned points back into GMime. The headers are copied first because several fields are then
 * looked up among them. The tree is walked depth-first, which fixes both the order of the parts
 * and which text bodies count as first. The remaining methods are plain searches over the filled
 * lists.
 */
#include "mime/mime_message.h"

#include "mime/gmime_support.h"

#include <algorithm>

namespace olvik {

// Walks a GMime tree into a MimeMessage. Internal to this file's parse().
class MimeMessageReader {
public:
  explicit MimeMessageReader(MimeMessage &out) : m_out(out) {}

  void read(GMimeMessage *message) {
    readHeaders(GMIME_OBJECT(message));
    if (const char *subject = g_mime_message_get_subject(message)) m_out.m_subject = QString::fromUtf8(subject);
    gmime::collectAddresses(g_mime_message_get_from(message), m_out.m_from);
    gmime::collectAddresses(g_mime_message_get_to(message), m_out.m_to);
    gmime::collectAddresses(g_mime_message_get_cc(message), m_out.m_cc);
    gmime::collectAddresses(g_mime_message_get_bcc(message), m_out.m_bcc);
    gmime::collectAddresses(g_mime_message_get_reply_to(message), m_out.m_replyTo);
    // These lookups go through MimeMessage::header(), which searches m_headers, so readHeaders()
    // has to run before them. A missing field yields a null string and leaves the member empty.
    m_out.m_messageId = m_out.header("Message-ID").trimmed();
    m_out.m_inReplyTo = m_out.header("In-Reply-To").trimmed();
    // simplified() also collapses the tabs and space runs that unfolding leaves between ids, so
    // they end up separated by single spaces.
    m_out.m_references = m_out.header("References").simplified();
    m_out.m_date = parseMailDate(m_out.header("Date").toUtf8());
    if (GMimeObject *body = g_mime_message_get_mime_part(message)) walk(body, QByteArray(), true, 0);
  }

private:
  // Repeated fields are all kept, in message order; header() relies on that order to return the
  // first.
  void readHeaders(GMimeObject *object) {
    GMimeHeaderList *headers = g_mime_object_get_header_list(object);
    const int n = g_mime_header_list_get_count(headers);
    for (int i = 0; i < n; ++i) {
      GMimeHeader *header = g_mime_header_list_get_header_at(headers, i);
      const char *name = g_mime_header_get_name(header);
      const char *raw = g_mime_header_get_raw_value(header);
      if (!name) continue;
      m_out.m_headers.append(MimeHeader{QByteArray(name), decodeHeaderText(unfold(raw ? raw : ""))});
    }
  }

  // Drops only the line breaks and keeps the white space that starts a continuation line, so
  // "a\r\n b" becomes "a b" and words don't run together.
  static QByteArray unfold(QByteArrayView raw) {
    QByteArray out;
    out.reserve(raw.size());
    for (const char c : raw)
      if (c != '\r' && c != '\n') out.append(c);
    return out.trimmed();
  }

  // Numbers parts by their position in each multipart. For a mixed body holding an alternative
  // (plain, html) and a PDF, the leaves get "1.1", "1.2" and "2"; the multiparts themselves are
  // not stored. A body that is not a multipart gets "1". Anything nested more than 64 levels down
  // is silently left out, which bounds the recursion.
  void walk(GMimeObject *object, const QByteArray &section, bool top, int depth) {
    if (depth > 64) return;
    if (GMIME_IS_MULTIPART(object)) {
      GMimeMultipart *multipart = GMIME_MULTIPART(object);
      const int n = g_mime_multipart_get_count(multipart);
      const QByteArray prefix = section.isEmpty() ? QByteArray() : section + '.';
      for (int i = 0; i < n; ++i)
        walk(g_mime_multipart_get_part(multipart, i), prefix + QByteArray::number(i + 1), false, depth + 1);
      return;
    }
    MimePart part;
    part.section = top ? QByteArray("1") : section;
    if (GMimeContentType *type = g_mime_object_get_content_type(object)) {
      part.mediaType = QByteArray(g_mime_content_type_get_media_type(type)).toLower() + '/' +
                       QByteArray(g_mime_content_type_get_media_subtype(type)).toLower();
    }
    if (const char *charset = g_mime_object_get_content_type_parameter(object, "charset"))
      part.charset = QString::fromUtf8(charset);
    if (const char *cid = g_mime_object_get_content_id(object)) part.contentId = QString::fromUtf8(cid);
    if (GMimeContentDisposition *disposition = g_mime_object_get_content_disposition(object)) {
      if (const char *kind = g_mime_content_disposition_get_disposition(disposition))
        part.disposition = QByteArray(kind).toLower();
      if (const char *size = g_mime_content_disposition_get_parameter(disposition, "size")) {
        bool ok = false;
        const qint64 value = QByteArray(size).trimmed().toLongLong(&ok);
        // A size that is negative or not wholly a number leaves the field unset, which keeps it
        // distinct from a real 0.
        if (ok && value >= 0) part.dispositionSize = value;
      }
    }
    if (GMIME_IS_MESSAGE_PART(object)) {
      // An attached message stays one part: its bytes as they were sent.
      if (GMimeMessage *inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object))) {
        // The inner message is serialised and not walked, so its text can't become the outer
        // message's body.
        gmime::CharPtr text(g_mime_object_to_string(GMIME_OBJECT(inner), nullptr));
        if (text) part.content = QByteArray(text.get());
      }
      part.isAttachment = part.disposition == "attachment";
    } else if (GMIME_IS_PART(object)) {
      GMimePart *leaf = GMIME_PART(object);
      part.encoding = QByteArray(g_mime_content_encoding_to_string(g_mime_part_get_content_encoding(leaf))).toLower();
      if (const char *name = g_mime_part_get_filename(leaf)) part.fileName = QString::fromUtf8(name);
      part.isAttachment = g_mime_part_is_attachment(leaf);
      // Writing the wrapper to a stream is what removes the transfer encoding. The byte array
      // belongs to the memory stream, so it is copied before the stream is released.
      if (GMimeDataWrapper *content = g_mime_part_get_content(leaf)) {
        gmime::Ref<GMimeStream> stream(g_mime_stream_mem_new());
        g_mime_data_wrapper_write_to_stream(content, stream.get());
        GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
        if (bytes) part.content = QByteArray(reinterpret_cast<const char *>(bytes->data), qsizetype(bytes->len));
      }
    } else {
      return;
    }
    if (!part.isAttachment && (part.mediaType == "text/plain" || part.mediaType == "text/html")) {
      // The test is whether the slot is set, not whether it has text: an empty first body still
      // blocks later ones, which remain available in m_parts. If decodeCharset() returns nothing,
      // the bytes are read as UTF-8.
      std::optional<QString> &slot = part.mediaType == "text/plain" ? m_out.m_plain : m_out.m_html;
      if (!slot) {
        std::optional<QString> text = decodeCharset(part.content, part.charset.toLatin1());
        slot = text ? *text : QString::fromUtf8(part.content);
      }
    }
    m_out.m_parts.append(std::move(part));
  }

  MimeMessage &m_out;
};

MimeMessage MimeMessage::parse(QByteArray raw) {
  gmime::ensureInitialised();
  MimeMessage out;
  gmime::Ref<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.constData(), size_t(raw.size())));
  gmime::Ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  gmime::Ref<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
  // When GMime builds no message, the caller gets a default MimeMessage with empty lists and an
  // invalid date.
  if (message) MimeMessageReader(out).read(message.get());
  return out;
}

QString MimeMessage::header(QByteArrayView name) const {
  for (const MimeHeader &h : m_headers)
    if (QByteArrayView(h.name).compare(name, Qt::CaseInsensitive) == 0) return h.value;
  return {};
}

QList<MimePart> MimeMessage::attachments() const {
  QList<MimePart> out;
  for (const MimePart &p : m_parts)
    if (p.isAttachment) out.append(p);
  return out;
}

// The pointer refers into m_parts, so it is valid only while this MimeMessage exists and is not
// assigned to. Ids are compared case-sensitively.
const MimePart *MimeMessage::partByContentId(QStringView cid) const {
  QStringView wanted = cid.trimmed();
  if (wanted.startsWith(QLatin1Char('<')) && wanted.endsWith(QLatin1Char('>')))
    wanted = wanted.sliced(1, wanted.size() - 2);
  // Without this check an empty id, or "<>" once stripped, would match the first part that has no
  // Content-ID.
  if (wanted.isEmpty()) return nullptr;
  for (const MimePart &p : m_parts)
    if (p.contentId == wanted) return &p;
  return nullptr;
}

} // namespace olvik
