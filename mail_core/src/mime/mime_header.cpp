#include "mime/mime_header.h"

#include "mime/gmime_support.h"

#include <QMap>
#include <QSet>
#include <QStringDecoder>
#include <QTimeZone>
#include <QUtf8StringView>

#include <algorithm>
#include <mutex>

namespace olvik {

namespace {

QString utf8OrLatin1(QByteArrayView bytes) {
  if (QUtf8StringView(bytes.data(), bytes.size()).isValidUtf8()) return QString::fromUtf8(bytes);
  return QString::fromLatin1(bytes);
}

bool isAsciiPrintable(QByteArrayView bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x7f;
  });
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

QByteArray percentDecode(QByteArrayView text) {
  QByteArray out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out.append(char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.append(text[i]);
    }
  }
  return out;
}

// IMAP's INTERNALDATE: "17-Jul-1996 02:44:25 -0700" (day may be space-padded).
QDateTime parseInternalDate(QByteArrayView raw) {
  static const char *const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                       "jul", "aug", "sep", "oct", "nov", "dec"};
  const QByteArray text = raw.trimmed().toByteArray().toLower();
  const QList<QByteArray> parts = text.split(' ');
  if (parts.size() != 3) return {};
  const QList<QByteArray> date = parts[0].split('-');
  const QList<QByteArray> time = parts[1].split(':');
  if (date.size() != 3 || time.size() != 3 || parts[2].size() != 5) return {};
  int month = 0;
  for (int m = 0; m < 12; ++m)
    if (date[1] == months[m]) month = m + 1;
  bool ok[7] = {};
  const int day = date[0].toInt(&ok[0]);
  const int year = date[2].toInt(&ok[1]);
  const int hour = time[0].toInt(&ok[2]);
  const int minute = time[1].toInt(&ok[3]);
  const int second = time[2].toInt(&ok[4]);
  const char sign = parts[2][0];
  const int hh = parts[2].mid(1, 2).toInt(&ok[5]);
  const int mm = parts[2].mid(3, 2).toInt(&ok[6]);
  if (!std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }) || month == 0 ||
      (sign != '+' && sign != '-'))
    return {};
  const int offset = (sign == '-' ? -1 : 1) * (hh * 3600 + mm * 60);
  QDateTime result(QDate(year, month, day), QTime(hour, minute, second), QTimeZone(offset));
  return result.isValid() ? result : QDateTime();
}

// glibc unloads a charset's conversion module (dlclose) when its last
// converter closes, and GMime opens and closes a converter for every encoded
// word: a list of koi8-r subjects paid a dlopen and a dlclose per header. One
// converter per charset named in encoded words stays open for the process, so
// the module stays loaded; a bounded number, whatever the mail names.
void keepConvertersLoaded(QByteArrayView raw) {
  static std::mutex mutex;
  static QSet<QByteArray> kept;
  constexpr qsizetype kMaxKept = 32;
  for (qsizetype at = raw.indexOf("=?"); at >= 0; at = raw.indexOf("=?", at + 2)) {
    const qsizetype end = raw.indexOf('?', at + 2);
    if (end < 0) return;
    QByteArrayView charset = raw.sliced(at + 2, end - at - 2);
    if (const qsizetype star = charset.indexOf('*'); star >= 0) charset = charset.first(star); // RFC 2231 language
    if (charset.isEmpty() || charset.size() > 40) continue;
    const QByteArray name = charset.toByteArray().toLower();
    const std::lock_guard lock(mutex);
    if (kept.contains(name) || kept.size() >= kMaxKept) continue;
    kept.insert(name);
    const iconv_t cd = g_mime_iconv_open("UTF-8", name.constData());
    Q_UNUSED(cd); // never closed, on purpose; an unknown charset gives (iconv_t) -1 and nothing to keep
  }
}

} // namespace

QString decodeHeaderText(QByteArrayView raw) {
  if (!raw.contains("=?")) return utf8OrLatin1(raw);
  gmime::ensureInitialised();
  keepConvertersLoaded(raw);
  const QByteArray terminated = raw.toByteArray();
  gmime::CharPtr decoded(g_mime_utils_header_decode_text(nullptr, terminated.constData()));
  return decoded ? QString::fromUtf8(decoded.get()) : utf8OrLatin1(raw);
}

QByteArray encodeHeaderText(const QString &text) {
  const QByteArray utf8 = text.toUtf8();
  if (isAsciiPrintable(utf8) && !utf8.contains("=?")) return utf8;
  gmime::ensureInitialised();
  gmime::CharPtr encoded(g_mime_utils_header_encode_text(nullptr, utf8.constData(), "utf-8"));
  return encoded ? QByteArray(encoded.get()) : utf8;
}

QList<MimeParameter> decodeMimeParameters(const QList<MimeRawParameter> &raw) {
  bool extended = false;
  for (const MimeRawParameter &p : raw)
    if (p.name.contains('*')) extended = true;

  QList<MimeParameter> out;
  auto find = [&out](const QByteArray &name) {
    return std::find_if(out.begin(), out.end(), [&](const MimeParameter &p) { return p.name == name; });
  };
  if (!extended) {
    out.reserve(raw.size());
    for (const MimeRawParameter &p : raw) {
      const QByteArray name = p.name.toLower();
      if (find(name) != out.end()) continue;
      out.append(MimeParameter{name, decodeHeaderText(p.value)});
    }
    return out;
  }

  // RFC 2231: name*=charset'lang'pct-encoded, name*0=…, name*1*=… continuations.
  struct Segment {
    QByteArray value;
    bool encoded = false;
  };
  struct Group {
    QMap<int, Segment> segments;
    bool extendedName = false;
  };
  QList<QByteArray> order;
  QHash<QByteArray, Group> groups;
  QHash<QByteArray, QByteArray> plain;
  for (const MimeRawParameter &p : raw) {
    QByteArray name = p.name.toLower();
    const qsizetype star = name.indexOf('*');
    if (star < 0) {
      if (!order.contains(name)) order.append(name);
      if (!plain.contains(name)) plain.insert(name, p.value);
      continue;
    }
    const QByteArray base = name.left(star);
    QByteArray rest = name.mid(star + 1);
    Segment segment{p.value, false};
    int index = 0;
    if (rest.endsWith('*')) {
      segment.encoded = true;
      rest.chop(1);
    }
    if (rest.isEmpty()) {
      segment.encoded = true; // "name*"
    } else {
      bool ok = false;
      index = rest.toInt(&ok);
      if (!ok || index < 0 || index > 999) continue;
    }
    if (!order.contains(base)) order.append(base);
    Group &group = groups[base];
    group.extendedName = true;
    if (!group.segments.contains(index)) group.segments.insert(index, segment);
  }
  for (const QByteArray &name : order) {
    if (find(name) != out.end()) continue;
    const auto g = groups.constFind(name);
    if (g == groups.cend()) {
      out.append(MimeParameter{name, decodeHeaderText(plain.value(name))});
      continue;
    }
    QByteArray charset;
    QByteArray bytes;
    bool first = true;
    for (auto it = g->segments.cbegin(); it != g->segments.cend(); ++it) {
      QByteArrayView value = it->value;
      if (it->encoded) {
        if (first) {
          const qsizetype q1 = value.indexOf('\'');
          const qsizetype q2 = q1 < 0 ? -1 : value.indexOf('\'', q1 + 1);
          if (q2 >= 0) {
            charset = value.first(q1).toByteArray();
            value = value.sliced(q2 + 1);
          }
        }
        bytes.append(percentDecode(value));
      } else {
        bytes.append(value);
      }
      first = false;
    }
    QString decoded;
    if (const std::optional<QString> text = charset.isEmpty() ? std::nullopt : decodeCharset(bytes, charset)) {
      decoded = *text;
    } else {
      decoded = utf8OrLatin1(bytes);
    }
    out.append(MimeParameter{name, decoded});
  }
  return out;
}

QList<MailAddress> parseAddressList(QByteArrayView raw) {
  QList<MailAddress> out;
  const QByteArray text = raw.trimmed().toByteArray();
  if (text.isEmpty()) return out;
  gmime::ensureInitialised();
  gmime::Ref<InternetAddressList> list(internet_address_list_parse(nullptr, text.constData()));
  gmime::collectAddresses(list.get(), out);
  return out;
}

QByteArray formatAddress(const MailAddress &address) {
  gmime::ensureInitialised();
  const QByteArray name = address.name.toUtf8();
  const QByteArray addr = address.address.toUtf8();
  gmime::Ref<InternetAddress> ia(internet_address_mailbox_new(name.isEmpty() ? nullptr : name.constData(),
                                                              addr.constData()));
  gmime::CharPtr text(internet_address_to_string(ia.get(), nullptr, TRUE));
  return text ? QByteArray(text.get()) : addr;
}

QDateTime parseMailDate(QByteArrayView raw) {
  const QByteArrayView trimmed = raw.trimmed();
  if (trimmed.isEmpty()) return {};
  if (trimmed.size() >= 11 && trimmed.size() <= 30 && trimmed.indexOf('-') > 0 && trimmed.indexOf('-') <= 2) {
    const QDateTime internal = parseInternalDate(trimmed);
    if (internal.isValid()) return internal;
  }
  gmime::ensureInitialised();
  const QByteArray text = trimmed.toByteArray();
  GDateTime *parsed = g_mime_utils_header_decode_date(text.constData());
  if (!parsed) return {};
  const qint64 seconds = g_date_time_to_unix(parsed);
  const int offset = int(g_date_time_get_utc_offset(parsed) / G_TIME_SPAN_SECOND);
  g_date_time_unref(parsed);
  return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone(offset));
}

std::optional<QString> decodeCharset(QByteArrayView bytes, QByteArrayView charset) {
  const QByteArray name = charset.trimmed().toByteArray().toLower().replace('"', QByteArray());
  if (name.isEmpty() || name == "utf-8" || name == "utf8" || name == "us-ascii" || name == "ascii")
    return QString::fromUtf8(bytes);
  QStringDecoder decoder(name.constData());
  if (decoder.isValid()) return decoder.decode(bytes);
  gmime::ensureInitialised();
  iconv_t cd = g_mime_iconv_open("UTF-8", name.constData());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  gmime::CharPtr converted(g_mime_iconv_strndup(cd, bytes.data(), size_t(bytes.size())));
  g_mime_iconv_close(cd);
  if (!converted) return std::nullopt;
  return QString::fromUtf8(converted.get());
}

} // namespace olvik
