#include "core/storage/message_row_text.h"

#include "util/json_fields.h"

#include <QStringView>

namespace olvik {

namespace {

std::string headersJson(const QMap<QString, QString> &headers) {
  json::Json object = json::Json::object();
  for (auto it = headers.cbegin(); it != headers.cend(); ++it) object[json::utf8(it.key())] = json::utf8(it.value());
  return object.dump();
}

// The text search runs over: subject, sender name, sender address and preview,
// lower-cased with Unicode rules, as queries are.
QString searchText(const MailSummary &summary, const QString &fromEmail) {
  return (summary.subject + u' ' + summary.from.name.value_or(QString()) + u' ' + fromEmail + u' ' + summary.preview)
      .toLower();
}

// Calls take(code point) for each code point of `text`. False at a lone
// surrogate: what Qt's conversions make of one depends on where it stands (its
// UTF-8 writes '?', its lower-casing U+FFFD once a change of case came before
// it), so text holding one takes Qt's own path instead.
template <typename Take>
bool forEachCodePoint(QStringView text, Take take) {
  const qsizetype size = text.size();
  for (qsizetype i = 0; i < size; ++i) {
    const char16_t unit = text[i].unicode();
    char32_t code = unit;
    if (QChar::isSurrogate(unit)) {
      if (!QChar::isHighSurrogate(unit) || i + 1 == size || !QChar::isLowSurrogate(text[i + 1].unicode())) return false;
      code = QChar::surrogateToUcs4(unit, text[++i].unicode());
    }
    take(code);
  }
  return true;
}

void appendUtf8(std::string &out, char32_t code) {
  if (code < 0x80) {
    out += char(code);
    return;
  }
  if (code < 0x800) {
    out += char(0xC0 | (code >> 6));
  } else if (code < 0x10000) {
    out += char(0xE0 | (code >> 12));
    out += char(0x80 | ((code >> 6) & 0x3F));
  } else {
    out += char(0xF0 | (code >> 18));
    out += char(0x80 | ((code >> 12) & 0x3F));
    out += char(0x80 | ((code >> 6) & 0x3F));
  }
  out += char(0x80 | (code & 0x3F));
}

// Appends text.toLower().toUtf8() without the two strings between. QString
// lower-cases each code point on its own (so a concatenation lowers to the
// concatenation of the lowered parts, and lowering twice changes nothing), one
// to one except U+0130.
bool appendLowerUtf8(std::string &out, QStringView text) {
  return forEachCodePoint(text, [&out](char32_t code) {
    if (code < 0x80) {
      out += char(code >= U'A' && code <= U'Z' ? code + (U'a' - U'A') : code);
    } else if (code == 0x130) {
      out += "i\xCC\x87"; // LATIN CAPITAL LETTER I WITH DOT ABOVE: i + COMBINING DOT ABOVE
    } else {
      appendUtf8(out, QChar::toLower(code));
    }
  });
}

// Appends the text as a JSON string the way nlohmann's dump() writes it: the
// quote, the backslash and the control characters escaped (the five with a
// short escape by it, the others as four lower-case hex digits), all else kept
// as UTF-8.
bool appendJsonString(std::string &out, QStringView text) {
  out += '"';
  const bool wellFormed = forEachCodePoint(text, [&out](char32_t code) {
    switch (code) {
    case U'"': out += "\\\""; break;
    case U'\\': out += "\\\\"; break;
    case U'\b': out += "\\b"; break;
    case U'\f': out += "\\f"; break;
    case U'\n': out += "\\n"; break;
    case U'\r': out += "\\r"; break;
    case U'\t': out += "\\t"; break;
    default:
      if (code < 0x20) {
        constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kHex[code >> 4];
        out += kHex[code & 0xF];
      } else {
        appendUtf8(out, code);
      }
    }
  });
  out += '"';
  return wellFormed;
}

// The JSON columns written straight from the summary, byte for byte what
// dump() makes of MailContact::toJson(), contactsToJson(), headersJson() and
// json::stringListToJson(), without building the JSON values in between.
bool appendContactJson(std::string &out, const MailContact &contact) {
  out += "{\"email\":";
  if (!appendJsonString(out, contact.email)) return false;
  if (contact.name) {
    out += ",\"name\":";
    if (!appendJsonString(out, *contact.name)) return false;
  }
  out += '}';
  return true;
}

bool appendContactsJson(std::string &out, const QList<MailContact> &contacts) {
  out += '[';
  for (qsizetype i = 0; i < contacts.size(); ++i) {
    if (i > 0) out += ',';
    if (!appendContactJson(out, contacts[i])) return false;
  }
  out += ']';
  return true;
}

bool appendHeadersJson(std::string &out, const QMap<QString, QString> &headers) {
  out += '{';
  for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
    if (it != headers.cbegin()) out += ',';
    if (!appendJsonString(out, it.key())) return false;
    out += ':';
    if (!appendJsonString(out, it.value())) return false;
  }
  out += '}';
  return true;
}

bool appendStringsJson(std::string &out, const QStringList &strings) {
  out += '[';
  for (qsizetype i = 0; i < strings.size(); ++i) {
    if (i > 0) out += ',';
    if (!appendJsonString(out, strings[i])) return false;
  }
  out += ']';
  return true;
}

// Fills a column's buffer with write(), or, for text with a lone surrogate,
// with what the JSON values give (see forEachCodePoint).
template <typename Write, typename Fallback>
void writeColumn(std::string &out, Write write, Fallback fallback) {
  out.clear();
  if (!write(out)) out = fallback();
}

// A row's from_email and search_text as UTF-8, the bytes of
// normalisedAddress() and searchText(), into buffers reused row after row.
void senderAndSearchText(const MailSummary &summary, std::string &fromEmail, std::string &search) {
  fromEmail.clear();
  search.clear();
  const auto wellFormed = [&] {
    if (!appendLowerUtf8(fromEmail, QStringView(summary.from.email).trimmed())) return false;
    if (!appendLowerUtf8(search, summary.subject)) return false;
    search += ' ';
    if (summary.from.name && !appendLowerUtf8(search, *summary.from.name)) return false;
    search += ' ';
    search += fromEmail; // lower-cased already
    search += ' ';
    return appendLowerUtf8(search, summary.preview);
  };
  if (wellFormed()) return;
  const QString address = normalisedAddress(summary.from.email);
  fromEmail = address.toStdString();
  search = searchText(summary, address).toStdString();
}

} // namespace

QString normalisedAddress(const QString &address) { return address.trimmed().toLower(); }

void MessageRowText::fill(const MailSummary &summary) {
  senderAndSearchText(summary, fromEmail, search);
  if (summary.replyTo) {
    writeColumn(
        replyTo, [&](std::string &out) { return appendContactJson(out, *summary.replyTo); },
        [&] { return summary.replyTo->toJson().dump(); });
  }
  writeColumn(
      to, [&](std::string &out) { return appendContactsJson(out, summary.to); },
      [&] { return contactsToJson(summary.to).dump(); });
  writeColumn(
      cc, [&](std::string &out) { return appendContactsJson(out, summary.cc); },
      [&] { return contactsToJson(summary.cc).dump(); });
  writeColumn(
      headers, [&](std::string &out) { return appendHeadersJson(out, summary.signalHeaders); },
      [&] { return headersJson(summary.signalHeaders); });
  writeColumn(
      labels, [&](std::string &out) { return appendStringsJson(out, summary.labels); },
      [&] { return json::stringListToJson(summary.labels).dump(); });
}

} // namespace olvik
