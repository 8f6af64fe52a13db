#include "mime/mime_header.h"

#include "mime/gmime_support.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QStringDecoder>
#include <QTimeZone>
#include <QUtf8StringView>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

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

bool isLinearSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool isCharsetChar(char c) { return isAsciiAlnum(c) || c == '-' || c == '_' || c == '.' || c == ':'; }

// Each byte's base64 value; -2 for the padding "=", -1 for the rest.
constexpr std::array<qint8, 256> kBase64Values = [] {
  std::array<qint8, 256> values{};
  values.fill(-1);
  for (int i = 0; i < 26; ++i) {
    values['A' + i] = qint8(i);
    values['a' + i] = qint8(26 + i);
  }
  for (int i = 0; i < 10; ++i) values['0' + i] = qint8(52 + i);
  values['+'] = 62;
  values['/'] = 63;
  values['='] = -2;
  return values;
}();

qint8 base64Value(char c) { return kBase64Values[static_cast<unsigned char>(c)]; }

// "=?charset[*lang]?B|Q?text?=" standing at the start of `raw`, as GMime
// tokenises it; none when its shape leaves any doubt.
struct EncodedWord {
  QByteArrayView charset; // without the language
  char encoding = 0;      // 'B' or 'Q'
  QByteArrayView text;
  qsizetype size = 0;
};

std::optional<EncodedWord> encodedWordAt(QByteArrayView raw) {
  if (!raw.startsWith("=?")) return std::nullopt;
  qsizetype i = 2;
  while (i < raw.size() && isCharsetChar(raw[i])) ++i;
  EncodedWord word;
  word.charset = raw.sliced(2, i - 2);
  if (word.charset.isEmpty()) return std::nullopt;
  if (i < raw.size() && raw[i] == '*') { // RFC 2231 language
    const qsizetype lang = ++i;
    while (i < raw.size() && (isAsciiAlnum(raw[i]) || raw[i] == '-')) ++i;
    if (i == lang) return std::nullopt;
  }
  if (i + 3 > raw.size() || raw[i] != '?' || raw[i + 2] != '?') return std::nullopt;
  switch (raw[i + 1]) {
  case 'B':
  case 'b': word.encoding = 'B'; break;
  case 'Q':
  case 'q': word.encoding = 'Q'; break;
  default: return std::nullopt;
  }
  const qsizetype text = i + 3;
  const qsizetype close = raw.indexOf('?', text);
  if (close < 0 || close + 1 >= raw.size() || raw[close + 1] != '=') return std::nullopt;
  word.text = raw.sliced(text, close - text);
  bool valid = true; // branch-free loops, so they vectorise
  if (word.encoding == 'B') {
    for (const char c : word.text) valid &= base64Value(c) != -1;
  } else {
    for (const char c : word.text) valid &= quint8(c - 0x21) < 0x5e; // printable, no space
  }
  if (!valid) return std::nullopt;
  word.size = close + 2;
  return word;
}

// The bytes of a run of encoded words in one charset and encoding, decoded as
// one stream: broken mailers split multi-byte characters and even Q escapes
// across words. Base64 padding ends only its own word.
class EncodedRunDecoder {
public:
  // Room for the decoded bytes of every word of a header value of this size.
  void reserve(qsizetype rawSize) { m_bytes.reserve(rawSize + 2); }

  void reset(char encoding) {
    m_encoding = encoding;
    m_bytes.truncate(0);
    m_pending = 0;
    m_saved = 0;
  }

  void add(QByteArrayView text) {
    const qsizetype used = m_bytes.size();
    m_bytes.resize(used + text.size() + 2); // Q may let out two held characters
    char *const begin = m_bytes.data() + used;
    char *const end = m_encoding == 'B' ? addBase64(text, begin) : addQ(text, begin);
    m_bytes.truncate(end - m_bytes.constData());
  }

  const QByteArray &bytes() const { return m_bytes; }

private:
  char *addBase64(QByteArrayView text, char *out) {
    if (m_pending < 0) m_pending = m_saved = 0; // the previous word was padded
    for (const char c : text) {
      const qint8 value = base64Value(c);
      if (value < 0) { // "=": the text holds nothing else that is not base64
        if (m_pending > 1) {
          const quint32 saved = m_saved << (6 * (4 - m_pending));
          *out++ = char(saved >> 16);
          if (m_pending > 2) *out++ = char(saved >> 8);
        }
        m_pending = -1; // the rest of this word is padding
        return out;
      }
      m_saved = (m_saved << 6) | quint32(value);
      if (++m_pending == 4) {
        *out++ = char(m_saved >> 16);
        *out++ = char(m_saved >> 8);
        *out++ = char(m_saved);
        m_saved = 0;
        m_pending = 0;
      }
    }
    return out;
  }

  // RFC 2047 Q: "_" is a space, "=XX" an octet; an escape cut at the end of a
  // word continues in the next one, one cut at the end of the run is dropped.
  char *addQ(QByteArrayView text, char *out) {
    for (const char c : text) {
      if (m_pending == 0) {
        if (c == '=')
          m_pending = 2;
        else
          *out++ = c == '_' ? ' ' : c;
      } else if (hexValue(c) < 0) {
        *out++ = '=';
        if (m_pending == 1) *out++ = char(m_saved);
        m_pending = 0;
        if (c == '=')
          m_pending = 2;
        else
          *out++ = c == '_' ? ' ' : c;
      } else if (m_pending == 2) {
        m_saved = quint32(static_cast<unsigned char>(c));
        m_pending = 1;
      } else {
        *out++ = char(hexValue(char(m_saved)) * 16 + hexValue(c));
        m_pending = 0;
      }
    }
    return out;
  }

  char m_encoding = 0;
  QByteArray m_bytes;
  int m_pending = 0; // B: sextets held (-1 after padding); Q: escape digits still to come
  quint32 m_saved = 0;
};

// iconv converters to UTF-8 by GMime charset name, kept open per thread.
class ConverterCache {
public:
  ~ConverterCache() {
    for (const Entry &entry : m_entries) g_mime_iconv_close(entry.cd);
  }

  // (iconv_t) -1 when iconv does not know the charset.
  iconv_t get(const char *iconvName) {
    for (const Entry &entry : m_entries)
      if (entry.name == iconvName) return entry.cd;
    const iconv_t cd = g_mime_iconv_open("UTF-8", iconvName);
    if (cd != reinterpret_cast<iconv_t>(-1) && m_entries.size() < kMax) m_entries.push_back({iconvName, cd});
    return cd;
  }

  bool owns(iconv_t cd) const {
    return std::any_of(m_entries.begin(), m_entries.end(), [cd](const Entry &entry) { return entry.cd == cd; });
  }

private:
  static constexpr std::size_t kMax = 16;
  struct Entry {
    std::string name;
    iconv_t cd;
  };
  std::vector<Entry> m_entries;
};

// Converts like GMime's header decoder, appending to `out`: an unconvertible
// byte becomes "?", an incomplete sequence at the end is dropped. false when
// iconv fails otherwise.
bool appendConverted(iconv_t cd, const QByteArray &bytes, QByteArray &out) {
  char *in = const_cast<char *>(bytes.constData());
  size_t inLeft = size_t(bytes.size());
  qsizetype used = out.size();
  out.resize(used + bytes.size() * 2 + 16);
  char *outPtr = out.data() + used;
  size_t outLeft = size_t(out.size() - used);
  auto grow = [&](qsizetype extra) {
    used = outPtr - out.constData();
    out.resize(out.size() + extra);
    outPtr = out.data() + used;
    outLeft = size_t(out.size() - used);
  };
  bool ok = true;
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != size_t(-1)) continue;
    if (errno == EINVAL) break;
    if (errno == E2BIG || outLeft == 0) {
      grow(qsizetype(inLeft) * 2 + 16);
    } else if (errno == EILSEQ) {
      *outPtr++ = '?';
      --outLeft;
      ++in;
      --inLeft;
    } else {
      ok = false;
      break;
    }
  }
  while (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == size_t(-1)) {
    if (errno != E2BIG) break;
    grow(16);
  }
  out.truncate(outPtr - out.constData());
  return ok;
}

// GMime's charset name for the one named in an encoded word (nullptr when it
// needs GMime's own handling).
const char *iconvCharsetName(QByteArrayView charset) {
  if (charset.compare("utf-8", Qt::CaseInsensitive) == 0 || charset.compare("utf8", Qt::CaseInsensitive) == 0)
    return "UTF-8";
  if (charset.size() > 63 || charset.compare("x-unknown", Qt::CaseInsensitive) == 0) return nullptr;
  // GMime keeps the names it makes for the process; each thread remembers the
  // few spellings its mail uses.
  struct Known {
    QByteArray spelling;
    const char *name;
  };
  static thread_local std::vector<Known> known;
  for (const Known &entry : known)
    if (entry.spelling == charset) return entry.name;
  char spelling[64];
  std::memcpy(spelling, charset.data(), size_t(charset.size()));
  spelling[charset.size()] = '\0';
  gmime::ensureInitialised();
  const char *name = g_mime_charset_iconv_name(spelling);
  if (known.size() < 16) known.push_back({charset.toByteArray(), name});
  return name;
}

// Appends a run's bytes as UTF-8, converted as GMime converts them; false
// where GMime's result would differ (a NUL it cuts at, a charset iconv does
// not know).
bool appendRunText(const QByteArray &bytes, const char *iconvName, QByteArray &out) {
  if (g_ascii_strcasecmp(iconvName, "UTF-8") == 0) {
    // GMime puts "?" for each byte that starts no valid sequence (a NUL included).
    qsizetype from = out.size();
    out.append(bytes);
    char *const data = out.data();
    const char *end = nullptr;
    while (!g_utf8_validate(data + from, out.size() - from, &end)) {
      from = end - data;
      data[from] = '?';
    }
    return true;
  }
  static thread_local ConverterCache converters;
  const iconv_t cd = converters.get(iconvName);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  const qsizetype start = out.size();
  const bool converted = appendConverted(cd, bytes, out);
  if (!converters.owns(cd)) g_mime_iconv_close(cd);
  return converted && !QByteArrayView(out).sliced(start).contains('\0');
}

// A fixed-offset zone; building one formats its name, and a mailbox holds only
// a few offsets, so each thread keeps those it has made.
QTimeZone offsetZone(int seconds) {
  static thread_local QHash<int, QTimeZone> zones;
  if (const auto it = zones.constFind(seconds); it != zones.cend()) return *it;
  QTimeZone zone(seconds);
  if (zones.size() < 64) zones.insert(seconds, zone);
  return zone;
}

} // namespace

std::optional<QString> decodeHeaderTextFast(QByteArrayView raw) {
  bool eightBitOrNul = false;
  for (const char c : raw) eightBitOrNul |= quint8(c - 1) >= 0x7f; // branch-free, so it vectorises
  if (eightBitOrNul) return std::nullopt;
  QByteArray utf8;                   // the text is built as UTF-8 and converted once
  utf8.reserve(raw.size() * 2 + 32); // a single-byte charset at most doubles in UTF-8
  EncodedRunDecoder run;
  run.reserve(raw.size());
  const char *runCharset = nullptr; // GMime's name of the open run's charset
  char runEncoding = 0;
  auto flushRun = [&]() -> bool {
    if (!runCharset) return true;
    if (!appendRunText(run.bytes(), runCharset, utf8)) return false;
    runCharset = nullptr;
    return true;
  };
  bool lastEncoded = false;
  qsizetype i = 0;
  while (i < raw.size()) {
    const qsizetype spaceStart = i;
    while (i < raw.size() && isLinearSpace(raw[i])) ++i;
    const QByteArrayView space = raw.sliced(spaceStart, i - spaceStart);
    if (i == raw.size()) {
      if (!flushRun()) return std::nullopt;
      utf8.append(space);
      break;
    }
    const QByteArrayView rest = raw.sliced(i);
    if (rest.startsWith("=?")) {
      const std::optional<EncodedWord> word = encodedWordAt(rest);
      // A word glued to the next one is split by GMime's own rules.
      if (!word || (word->size < rest.size() && !isLinearSpace(rest[word->size]))) return std::nullopt;
      const char *charset = iconvCharsetName(word->charset);
      if (!charset) return std::nullopt;
      // White space between adjacent encoded words is not text (RFC 2047 section 6.2).
      const bool continues =
          lastEncoded && runEncoding == word->encoding && runCharset && std::strcmp(runCharset, charset) == 0;
      if (!continues) {
        if (!flushRun()) return std::nullopt;
        if (!lastEncoded) utf8.append(space);
        run.reset(word->encoding);
        runCharset = charset;
        runEncoding = word->encoding;
      }
      run.add(word->text);
      lastEncoded = true;
      i += word->size;
      continue;
    }
    qsizetype end = i;
    while (end < raw.size() && !isLinearSpace(raw[end])) ++end;
    const QByteArrayView plain = raw.sliced(i, end - i);
    if (plain.contains("=?")) return std::nullopt;
    if (!flushRun()) return std::nullopt;
    utf8.append(space);
    utf8.append(plain);
    lastEncoded = false;
    i = end;
  }
  if (!flushRun()) return std::nullopt;
  return QString::fromUtf8(utf8);
}

QString decodeHeaderText(QByteArrayView raw) {
  if (!raw.contains("=?")) return utf8OrLatin1(raw);
  if (std::optional<QString> fast = decodeHeaderTextFast(raw)) return *std::move(fast);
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
  gmime::Ref<InternetAddress> ia(
      internet_address_mailbox_new(name.isEmpty() ? nullptr : name.constData(), addr.constData()));
  gmime::CharPtr text(internet_address_to_string(ia.get(), nullptr, TRUE));
  return text ? QByteArray(text.get()) : addr;
}

std::optional<QDateTime> parseMailDateFast(QByteArrayView text) {
  text = text.trimmed();
  qsizetype i = 0;
  auto isBlank = [&](qsizetype at) { return at < text.size() && (text[at] == ' ' || text[at] == '\t'); };
  auto skipBlanks = [&] {
    while (isBlank(i)) ++i;
  };
  // 1 to maxDigits digits ending where a blank, ":" or the end follows.
  auto number = [&](int maxDigits, int &value) {
    const qsizetype start = i;
    value = 0;
    while (i < text.size() && i - start < maxDigits && text[i] >= '0' && text[i] <= '9')
      value = value * 10 + (text[i++] - '0');
    return i > start && (i == text.size() || isBlank(i) || text[i] == ':');
  };
  auto nameOf3 = [&](const char *const *names, int count) {
    if (i + 3 > text.size()) return -1;
    for (int n = 0; n < count; ++n)
      if (text.sliced(i, 3).compare(QByteArrayView(names[n], 3), Qt::CaseInsensitive) == 0) return n;
    return -1;
  };
  static const char *const kDays[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
  static const char *const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};

  if (i < text.size() && !(text[i] >= '0' && text[i] <= '9')) {
    if (nameOf3(kDays, 7) < 0) return std::nullopt;
    i += 3;
    if (i < text.size() && text[i] == ',')
      ++i;
    else if (!isBlank(i))
      return std::nullopt;
    skipBlanks();
  }
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (!number(2, day) || !isBlank(i) || day < 1) return std::nullopt;
  skipBlanks();
  const int month = nameOf3(kMonths, 12) + 1;
  i += 3;
  if (month == 0 || !isBlank(i)) return std::nullopt;
  skipBlanks();
  const qsizetype yearStart = i;
  if (!number(4, year) || !isBlank(i) || (i - yearStart != 2 && i - yearStart != 4)) return std::nullopt;
  if (i - yearStart == 2) year += year < 70 ? 2000 : 1900;
  if (year < 1969) return std::nullopt;
  skipBlanks();
  if (!number(2, hour) || i >= text.size() || text[i++] != ':' || !number(2, minute)) return std::nullopt;
  if (i < text.size() && text[i] == ':' && (++i, !number(2, second))) return std::nullopt;
  if (i < text.size() && !isBlank(i)) return std::nullopt;
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt; // a leap second is left to GMime
  const QDate date(year, month, day);
  if (!date.isValid()) return std::nullopt;

  // The zone: "+HHMM", "-HHMM" or a name GMime knows in its exact case; what
  // follows it (a comment such as "(MSK)") is not read. No zone is UTC.
  int offsetMinutes = 0;
  skipBlanks();
  if (i < text.size()) {
    qsizetype end = i;
    while (end < text.size() && !isBlank(end)) ++end;
    const QByteArrayView zone = text.sliced(i, end - i);
    if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-')) {
      int hhmm = 0;
      for (const char c : zone.sliced(1)) {
        if (c < '0' || c > '9') return std::nullopt;
        hhmm = hhmm * 10 + (c - '0');
      }
      if (hhmm / 100 > 23 || hhmm % 100 > 59) return std::nullopt;
      offsetMinutes = (zone[0] == '-' ? -1 : 1) * (hhmm / 100 * 60 + hhmm % 100);
    } else {
      static const std::pair<const char *, int> kNamedZones[] = {
          {"UT", 0},     {"GMT", 0},    {"EDT", -240}, {"EST", -300}, {"CDT", -300}, {"CST", -360}, {"MDT", -360},
          {"MST", -420}, {"PDT", -420}, {"PST", -480}, {"A", 60},     {"B", 120},    {"C", 180},    {"D", 240},
          {"E", 300},    {"F", 360},    {"G", 420},    {"H", 480},    {"I", 540},    {"K", 600},    {"L", 660},
          {"M", 720},    {"N", -60},    {"O", -120},   {"P", -180},   {"Q", -240},   {"R", -300},   {"S", -360},
          {"T", -420},   {"U", -480},   {"V", -540},   {"W", -600},   {"X", -660},   {"Y", -720},   {"Z", 0}};
      const auto named = std::find_if(std::begin(kNamedZones), std::end(kNamedZones),
                                      [&](const auto &entry) { return zone == QByteArrayView(entry.first); });
      if (named == std::end(kNamedZones)) return std::nullopt;
      offsetMinutes = named->second;
    }
  }
  constexpr qint64 kUnixEpochJulianDay = 2440588;
  const qint64 seconds =
      (date.toJulianDay() - kUnixEpochJulianDay) * 86400 + hour * 3600 + minute * 60 + second - offsetMinutes * 60;
  return QDateTime::fromSecsSinceEpoch(seconds, offsetZone(offsetMinutes * 60));
}

QDateTime parseMailDate(QByteArrayView raw) {
  const QByteArrayView trimmed = raw.trimmed();
  if (trimmed.isEmpty()) return {};
  if (trimmed.size() >= 11 && trimmed.size() <= 30 && trimmed.indexOf('-') > 0 && trimmed.indexOf('-') <= 2) {
    const QDateTime internal = parseInternalDate(trimmed);
    if (internal.isValid()) return internal;
  }
  if (std::optional<QDateTime> fast = parseMailDateFast(trimmed)) return *std::move(fast);
  gmime::ensureInitialised();
  const QByteArray text = trimmed.toByteArray();
  GDateTime *parsed = g_mime_utils_header_decode_date(text.constData());
  if (!parsed) return {};
  const qint64 seconds = g_date_time_to_unix(parsed);
  const int offset = int(g_date_time_get_utc_offset(parsed) / G_TIME_SPAN_SECOND);
  g_date_time_unref(parsed);
  return QDateTime::fromSecsSinceEpoch(seconds, offsetZone(offset));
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
