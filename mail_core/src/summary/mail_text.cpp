#include "summary/mail_text.h"

#include "mime/mime_header.h"
#include "util/ecma_regex.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <tuple>
#include <vector>

namespace olvik {

namespace {

// ECMAScript WhiteSpace and LineTerminator, what String.prototype.trim removes.
bool isEcmaSpace(char16_t c) {
  switch (c) {
  case u'\t':
  case u'\n':
  case 0x0B:
  case 0x0C:
  case u'\r':
  case u' ':
  case 0x00A0:
  case 0x1680:
  case 0x2028:
  case 0x2029:
  case 0x202F:
  case 0x205F:
  case 0x3000:
  case 0xFEFF: return true;
  default: return c >= 0x2000 && c <= 0x200A;
  }
}

QStringView ecmaTrimmed(QStringView text) {
  qsizetype begin = 0, end = text.size();
  while (begin < end && isEcmaSpace(text[begin].unicode())) ++begin;
  while (end > begin && isEcmaSpace(text[end - 1].unicode())) --end;
  return text.mid(begin, end - begin);
}

QStringView ecmaTrimmedEnd(QStringView text) {
  qsizetype end = text.size();
  while (end > 0 && isEcmaSpace(text[end - 1].unicode())) --end;
  return text.left(end);
}

// The blanks and invisible characters that collapse to one blank in text lines.
bool isCollapsibleBlank(char16_t c) {
  switch (c) {
  case u' ':
  case u'\t':
  case 0x00A0:
  case 0x2007:
  case 0x200B:
  case 0x200C:
  case 0x200D:
  case 0x034F:
  case 0xFEFF:
  case 0x00AD: return true;
  default: return false;
  }
}

// Writes `text` to `out` with each run of collapsible blanks as one space and
// returns the end of what it wrote (at most text.size() characters). `inRun`
// carries a run from one piece of text to the next.
QChar *collapseBlanksInto(QStringView text, QChar *out, bool &inRun) {
  for (const QChar c : text) {
    const bool blank = isCollapsibleBlank(c.unicode());
    if (!blank)
      *out++ = c;
    else if (!inRun)
      *out++ = QChar(u' ');
    inRun = blank;
  }
  return out;
}

bool isAsciiWordChar(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
}

bool isAsciiLetter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

// Whether `name` (lower-case ASCII) stands at text[at], in any case, and ends
// at a word boundary.
bool nameAt(QStringView text, qsizetype at, QLatin1StringView name) {
  if (at + name.size() > text.size()) return false;
  if (text.mid(at, name.size()).compare(name, Qt::CaseInsensitive) != 0) return false;
  return at + name.size() == text.size() || !isAsciiWordChar(text[at + name.size()]);
}

qsizetype skipSpaces(QStringView text, qsizetype at) {
  while (at < text.size() && isEcmaSpace(text[at].unicode())) ++at;
  return at;
}

// HTML is turned into text in stages, each one pass over the output of the
// one before: comments, invisible blocks, hidden pre-headers, an unclosed
// tail, block breaks, other tags. Each stage finds its matches leftmost first
// and without overlap, as a global replace would, and answers every search
// from a position with the help of the search before it, so a page of
// thousands of unclosed tags is read a bounded number of times, not once per
// tag.

// The first position at or after `from` where `find(from)` succeeds, for
// positions that only grow: an answer still ahead of the next position is
// the answer for it too, and a failed search fails for every later position.
template <typename Find>
class ForwardSearch {
public:
  explicit ForwardSearch(Find find) : m_find(std::move(find)) {}

  // The found position (-1 for none) and the end of what was found.
  std::pair<qsizetype, qsizetype> from(qsizetype at) {
    if (m_searched && at >= m_searchedFrom && (m_found < 0 || m_found >= at)) return {m_found, m_end};
    m_searched = true;
    m_searchedFrom = at;
    std::tie(m_found, m_end) = m_find(at);
    return {m_found, m_end};
  }

private:
  Find m_find;
  bool m_searched = false;
  qsizetype m_searchedFrom = 0;
  qsizetype m_found = -1;
  qsizetype m_end = -1;
};

// The first "</name\s*>" at or after a position, whichever case.
auto closingTagSearch(QStringView text, QLatin1StringView name) {
  return ForwardSearch([text, opener = QStringLiteral("</") + QString(name)](qsizetype from) {
    for (qsizetype at = text.indexOf(opener, from, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(opener, at + 1, Qt::CaseInsensitive)) {
      const qsizetype close = skipSpaces(text, at + opener.size());
      if (close < text.size() && text[close] == u'>') return std::pair{at, close + 1};
    }
    return std::pair{qsizetype(-1), qsizetype(-1)};
  });
}

auto charSearch(QStringView text, char16_t c) {
  return ForwardSearch([text, c](qsizetype from) {
    const qsizetype at = text.indexOf(QChar(c), from);
    return std::pair{at, at < 0 ? at : at + 1};
  });
}

// "display\s*:\s*none" in any case.
auto hidingStyleSearch(QStringView text) {
  return ForwardSearch([text](qsizetype from) {
    for (qsizetype at = text.indexOf(QLatin1String("display"), from, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(QLatin1String("display"), at + 1, Qt::CaseInsensitive)) {
      qsizetype i = skipSpaces(text, at + 7);
      if (i >= text.size() || text[i] != u':') continue;
      i = skipSpaces(text, i + 1);
      if (text.mid(i, 4).compare(QLatin1String("none"), Qt::CaseInsensitive) == 0) return std::pair{at, i + 4};
    }
    return std::pair{qsizetype(-1), qsizetype(-1)};
  });
}

// Replaces each match with `replacement`. `matchAt(i)` is called for every
// "<" at i (left to right, never inside a replaced match) and returns the end
// of the match that starts there, or -1.
template <typename MatchAt>
QString replaceTags(const QString &text, QStringView replacement, MatchAt matchAt) {
  QString out;
  qsizetype copied = 0;
  for (qsizetype at = text.indexOf(u'<'); at >= 0; at = text.indexOf(u'<', at)) {
    const qsizetype end = matchAt(at);
    if (end < 0) {
      ++at;
      continue;
    }
    if (copied == 0) out.reserve(text.size());
    out += QStringView(text).mid(copied, at - copied);
    out += replacement;
    copied = at = end;
  }
  if (copied == 0) return text;
  out += QStringView(text).mid(copied);
  return out;
}

// Which of `names` stands right after the "<" at `at`, if any.
template <std::size_t N>
std::optional<std::size_t> tagNameAt(QStringView text, qsizetype at, const std::array<QLatin1StringView, N> &names) {
  for (std::size_t i = 0; i < N; ++i)
    if (nameAt(text, at + 1, names[i])) return i;
  return std::nullopt;
}

// "<!--.*?-->" replaced with a blank.
QString removeComments(const QString &text) {
  QString out;
  qsizetype copied = 0;
  for (qsizetype at = text.indexOf(QLatin1String("<!--")); at >= 0; at = text.indexOf(QLatin1String("<!--"), copied)) {
    const qsizetype close = text.indexOf(QLatin1String("-->"), at + 4);
    if (close < 0) break; // no later comment closes either
    out += QStringView(text).mid(copied, at - copied);
    out += u' ';
    copied = close + 3;
  }
  if (copied == 0) return text;
  out += QStringView(text).mid(copied);
  return out;
}

// "<(name)\b[^>]*>.*?</\1\s*>" (any case) replaced with a blank, for the names
// given; with `hiding`, only where the opening tag says display:none.
template <std::size_t N>
QString removeBlocks(const QString &text, const std::array<QLatin1StringView, N> &names, bool hiding) {
  auto tagEnd = charSearch(text, u'>');
  auto hidingStyle = hidingStyleSearch(text);
  std::vector<decltype(closingTagSearch(text, names[0]))> closings;
  closings.reserve(N);
  for (const QLatin1StringView name : names) closings.push_back(closingTagSearch(text, name));
  return replaceTags(text, u" ", [&](qsizetype at) -> qsizetype {
    const std::optional<std::size_t> name = tagNameAt(text, at, names);
    if (!name) return -1;
    const qsizetype nameEnd = at + 1 + names[*name].size();
    const qsizetype gt = tagEnd.from(nameEnd).first;
    if (gt < 0) return -1;
    if (hiding) {
      const auto [style, styleEnd] = hidingStyle.from(nameEnd);
      if (style < 0 || styleEnd > gt) return -1;
    }
    return closings[*name].from(gt + 1).second;
  });
}

// What a block break starts with after "<\s*": "br", "/p", "/div", "/tr",
// "/li", "/h1" to "/h6", "/table", "/blockquote" or "hr", then a word end.
bool startsBlockBreak(QStringView text, qsizetype at) {
  static const std::array<QLatin1StringView, 14> kBreaks{
      QLatin1StringView("br"),          QLatin1StringView("/p"),  QLatin1StringView("/div"),
      QLatin1StringView("/tr"),         QLatin1StringView("/li"), QLatin1StringView("/h1"),
      QLatin1StringView("/h2"),         QLatin1StringView("/h3"), QLatin1StringView("/h4"),
      QLatin1StringView("/h5"),         QLatin1StringView("/h6"), QLatin1StringView("/table"),
      QLatin1StringView("/blockquote"), QLatin1StringView("hr")};
  for (const QLatin1StringView name : kBreaks)
    if (nameAt(text, at, name)) return true;
  return false;
}

// The markup of an HTML document removed, block breaks as line breaks.
QString stripMarkup(const QString &html) {
  static const std::array<QLatin1StringView, 6> kInvisible{
      QLatin1StringView("style"), QLatin1StringView("script"),   QLatin1StringView("head"),
      QLatin1StringView("title"), QLatin1StringView("noscript"), QLatin1StringView("template")};
  static const std::array<QLatin1StringView, 3> kHideable{QLatin1StringView("div"), QLatin1StringView("span"),
                                                          QLatin1StringView("p")};
  static const std::array<QLatin1StringView, 5> kUnclosedInvisible{
      QLatin1StringView("style"), QLatin1StringView("script"), QLatin1StringView("title"),
      QLatin1StringView("noscript"), QLatin1StringView("template")};

  QString text = removeComments(html);
  text = removeBlocks(text, kInvisible, false);
  text = removeBlocks(text, kHideable, true);

  // Mail cut off inside a comment or an invisible block loses everything from there.
  if (const qsizetype open = text.indexOf(QLatin1String("<!--")); open >= 0) text.truncate(open);
  for (qsizetype at = text.indexOf(u'<'); at >= 0; at = text.indexOf(u'<', at + 1)) {
    if (tagNameAt(text, at, kUnclosedInvisible)) {
      text.truncate(at);
      break;
    }
  }
  // A tag left open at the very end: the first "<" and a letter, "!" or "/"
  // after the last ">".
  for (qsizetype at = text.indexOf(u'<', text.lastIndexOf(u'>') + 1); at >= 0; at = text.indexOf(u'<', at + 1)) {
    if (at + 1 < text.size() && (isAsciiLetter(text[at + 1]) || text[at + 1] == u'!' || text[at + 1] == u'/')) {
      text.replace(at, text.size() - at, QStringLiteral(" "));
      break;
    }
  }

  {
    auto tagEnd = charSearch(text, u'>');
    text = replaceTags(text, u"\n", [&](qsizetype at) -> qsizetype {
      const qsizetype nameStart = skipSpaces(text, at + 1);
      if (!startsBlockBreak(text, nameStart)) return -1;
      return tagEnd.from(nameStart).second;
    });
  }
  auto tagEnd = charSearch(text, u'>');
  return replaceTags(text, u" ", [&](qsizetype at) -> qsizetype {
    if (at + 1 < text.size() && text[at + 1] == u'>') return -1; // "<>" is no tag
    return tagEnd.from(at + 1).second;
  });
}

// Splits at "\n"; collapses blank runs in each line, trims, drops empty lines.
// Each line is collapsed in place in one buffer: a kept line never needs more
// room than it and its line break took in the input.
QString normalizeLines(const QString &text) {
  QString out(text.size(), Qt::Uninitialized);
  QChar *const begin = out.data();
  QChar *written = begin;
  qsizetype start = 0;
  while (start <= text.size()) {
    qsizetype end = text.indexOf(u'\n', start);
    if (end < 0) end = text.size();
    QChar *const lineStart = written == begin ? begin : written + 1;
    bool inRun = false;
    QChar *const lineEnd = collapseBlanksInto(QStringView(text).mid(start, end - start), lineStart, inRun);
    const QStringView trimmed = ecmaTrimmed(QStringView(lineStart, lineEnd));
    if (!trimmed.isEmpty()) {
      if (written != begin) *written++ = QChar(u'\n');
      std::memmove(written, trimmed.data(), size_t(trimmed.size()) * sizeof(QChar));
      written += trimmed.size();
    }
    start = end + 1;
  }
  out.truncate(written - begin);
  return out;
}

const QHash<QString, QString> &namedEntities() {
  static const QHash<QString, QString> table{
      {"nbsp", " "},        {"amp", "&"},        {"lt", "<"},          {"gt", ">"},         {"quot", "\""},
      {"apos", "'"},        {"laquo", "\u00AB"}, {"raquo", "\u00BB"},  {"mdash", "\u2014"}, {"ndash", "\u2013"},
      {"hellip", "\u2026"}, {"rsquo", "\u2019"}, {"lsquo", "\u2018"},  {"rdquo", "\u201D"}, {"ldquo", "\u201C"},
      {"bdquo", "\u201E"},  {"copy", "\u00A9"},  {"reg", "\u00AE"},    {"trade", "\u2122"}, {"euro", "\u20AC"},
      {"rub", "\u20BD"},    {"bull", "\u2022"},  {"middot", "\u00B7"}, {"times", "\u00D7"}, {"zwnj", ""},
      {"zwj", ""},          {"shy", ""},
  };
  return table;
}

int hexValue(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}

// The replacement of the reference that starts with "&" at `at`, and where it
// ends; none when no reference starts there.
std::optional<std::pair<QString, qsizetype>> entityAt(QStringView text, qsizetype at) {
  qsizetype i = at + 1;
  if (i < text.size() && text[i] == u'#') {
    ++i;
    int base = 10;
    if (i < text.size() && (text[i] == u'x' || text[i] == u'X')) {
      base = 16;
      ++i;
    }
    const qsizetype digitsStart = i;
    char32_t value = 0;
    bool tooLarge = false;
    for (; i < text.size(); ++i) {
      const int digit =
          base == 16 ? hexValue(text[i]) : (text[i] >= u'0' && text[i] <= u'9' ? text[i].unicode() - u'0' : -1);
      if (digit < 0) break;
      value = value * base + char32_t(digit);
      if (value > 0x10FFFF) {
        tooLarge = true;
        value = 0x110000; // stays above the limit without overflowing
      }
    }
    if (i == digitsStart || i >= text.size() || text[i] != u';') return std::nullopt;
    const qsizetype end = i + 1;
    if (tooLarge) return std::pair{text.mid(at, end - at).toString(), end};
    // A lone surrogate cannot stand in valid text; it becomes the replacement character.
    if (value >= 0xD800 && value <= 0xDFFF) return std::pair{QString(QChar(0xFFFD)), end};
    return std::pair{QString::fromUcs4(&value, 1), end};
  }
  const qsizetype nameStart = i;
  while (i < text.size() && isAsciiLetter(text[i])) ++i;
  if (i == nameStart || i >= text.size() || text[i] != u';') return std::nullopt;
  const qsizetype end = i + 1;
  const auto it = namedEntities().constFind(text.mid(nameStart, i - nameStart).toString());
  if (it == namedEntities().cend()) return std::pair{text.mid(at, end - at).toString(), end};
  return std::pair{*it, end};
}

// The lines of a text split at "\r\n", "\n" or "\r", one at a time.
class LineReader {
public:
  explicit LineReader(QStringView text) : m_text(text) {}

  std::optional<QStringView> next() {
    if (m_start > m_text.size()) return std::nullopt;
    // The next "\n" and "\r" are each searched once (indexOf is vectorised).
    if (m_nextLf < m_start) m_nextLf = find(u'\n');
    if (m_nextCr < m_start) m_nextCr = find(u'\r');
    qsizetype i = std::min(m_nextLf, m_nextCr);
    const QStringView line = m_text.mid(m_start, i - m_start);
    if (i == m_nextCr && i + 1 == m_nextLf) ++i;
    m_start = i + 1;
    return line;
  }

private:
  qsizetype find(char16_t c) const {
    const qsizetype at = m_text.indexOf(QChar(c), m_start);
    return at < 0 ? m_text.size() : at;
  }

  QStringView m_text;
  qsizetype m_start = 0;
  qsizetype m_nextLf = -1;
  qsizetype m_nextCr = -1;
};

// Lines joined by spaces with blank runs collapsed, written into one buffer.
// It is full once a visible character (not an ECMAScript space) stands at
// `limit` or further past the first visible one: the trimmed text is then
// longer than the limit and its first `limit` characters are settled.
class PreviewBuffer {
public:
  explicit PreviewBuffer(qsizetype limit) : m_limit(limit) {}

  void append(QStringView text) {
    constexpr qsizetype kSlice = 512; // long lines are read only as far as needed
    while (!text.isEmpty() && !full()) {
      const QStringView slice = text.first(std::min(text.size(), kSlice));
      text = text.sliced(slice.size());
      if (m_text.size() < m_used + slice.size()) m_text.resize(std::max(m_used + slice.size(), 2 * m_text.size()));
      const qsizetype from = m_used;
      m_used = collapseBlanksInto(slice, m_text.data() + m_used, m_inRun) - m_text.constData();
      for (qsizetype i = from; m_visibleStart < 0 && i < m_used; ++i)
        if (!isEcmaSpace(m_text[i].unicode())) m_visibleStart = i;
      if (m_visibleStart < 0) continue;
      for (qsizetype i = std::max(from, m_visibleStart + m_limit); i < m_used; ++i) {
        if (!isEcmaSpace(m_text[i].unicode())) {
          m_full = true;
          break;
        }
      }
    }
  }

  bool full() const { return m_full; }
  QStringView text() const { return QStringView(m_text).first(m_used); }

private:
  qsizetype m_limit;
  QString m_text;
  qsizetype m_used = 0;
  bool m_inRun = false;
  qsizetype m_visibleStart = -1;
  bool m_full = false;
};

// Hard line breaks become "\r\n", so the output needs at most one byte more per "\n".
QByteArray decodeQuotedPrintable(const QByteArray &text) {
  QByteArray out(text.size() + text.count('\n'), Qt::Uninitialized);
  char *written = out.data();
  qsizetype start = 0;
  while (true) {
    const qsizetype newline = text.indexOf('\n', start);
    const bool last = newline < 0;
    qsizetype end = last ? text.size() : newline;
    if (!last && end > start && text[end - 1] == '\r') --end;
    QByteArrayView line(text.constData() + start, end - start);
    const bool soft = line.endsWith('=');
    if (soft) line.chop(1);
    for (qsizetype i = 0; i < line.size(); ++i) {
      if (line[i] == '=' && i + 2 < line.size()) {
        const int high = hexValue(QChar::fromLatin1(line[i + 1]));
        const int low = hexValue(QChar::fromLatin1(line[i + 2]));
        if (high >= 0 && low >= 0) {
          *written++ = char(high * 16 + low);
          i += 2;
          continue;
        }
      }
      *written++ = line[i];
    }
    if (last) break;
    if (!soft) {
      *written++ = '\r';
      *written++ = '\n';
    }
    start = newline + 1;
  }
  out.truncate(written - out.constData());
  return out;
}

bool isBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
}

QByteArray base64Alphabet(QByteArrayView bytes) {
  QByteArray cleaned;
  cleaned.reserve(bytes.size());
  for (const char c : bytes)
    if (isBase64Char(c)) cleaned += c;
  return cleaned;
}

std::optional<QByteArray> decodeBase64Strict(const QByteArray &data) {
  if (data.size() % 4 != 0) return std::nullopt;
  auto result = QByteArray::fromBase64Encoding(data, QByteArray::AbortOnBase64DecodingErrors);
  if (!result) return std::nullopt;
  return std::move(result.decoded);
}

QString normalizedEncoding(const QString &encoding) { return encoding.trimmed().toLower(); }

QString decodeCharsetText(const QByteArray &bytes, const QString &charset) {
  QString name = charset.toLower();
  name.remove(u'"');
  name = name.trimmed();
  if (name.isEmpty() || name == u"utf-8" || name == u"utf8" || name == u"us-ascii") {
    QString text = QString::fromUtf8(bytes);
    text.remove(QChar::ReplacementCharacter);
    return text;
  }
  if (std::optional<QString> text = decodeCharset(bytes, name.toLatin1())) return *text;
  // A charset nobody knows: most such mail is UTF-8 or ASCII in disguise.
  QString text = QString::fromUtf8(bytes);
  text.remove(QChar::ReplacementCharacter);
  return text;
}

} // namespace

QString htmlToText(const QString &html) { return normalizeLines(decodeHtmlEntities(stripMarkup(html))); }

QString decodeHtmlEntities(const QString &text) {
  qsizetype amp = text.indexOf(u'&');
  if (amp < 0) return text;
  QString out;
  out.reserve(text.size());
  qsizetype copied = 0;
  for (; amp >= 0; amp = text.indexOf(u'&', amp)) {
    const std::optional<std::pair<QString, qsizetype>> entity = entityAt(text, amp);
    if (!entity) {
      ++amp;
      continue;
    }
    out += QStringView(text).mid(copied, amp - copied);
    out += entity->first;
    copied = amp = entity->second;
  }
  out += QStringView(text).mid(copied);
  return out;
}

bool looksLikeHtml(const QString &text) {
  static const QRegularExpression kTelltale =
      ecmaRegex(u"<(!doctype|html|head|body|meta|style|table|tr|td|div|p|br|span|font|center|img|a\\s+href)\\b|"
                u"</(html|body|table|div|p|span|td|a)>",
                {.ignoreCase = true});
  // HTML shows itself at the start; a huge plain text is not scanned whole
  // (this runs as the reader opens the message).
  constexpr qsizetype kScanned = 64 * 1024;
  const QString head = text.left(kScanned);
  int found = 0;
  qsizetype offset = 0;
  while (found < 2) {
    const QRegularExpressionMatch match = kTelltale.match(head, offset);
    if (!match.hasMatch()) break;
    ++found;
    offset = match.capturedEnd();
  }
  return found >= 2;
}

namespace {

// Whether a line starts with boilerplate ("view in browser" and the like).
// The pattern reads at most the first 31 characters, so a long line is first
// tried by its start alone: the whole line is matched only when the start
// matches, which keeps the result of a line the pattern cannot read (a lone
// surrogate) as it was.
bool isBoilerplate(const QString &line) {
  static const QRegularExpression kBoilerplate = ecmaRegex(
      u"^(view (this email )?in (your )?browser|открыть в браузере|если письмо (отображается|не отображается)|"
      u"веб-версия|web version)",
      {.ignoreCase = true});
  constexpr qsizetype kStart = 64;
  if (line.size() > kStart) {
    const qsizetype cut = line[kStart - 1].isHighSurrogate() ? kStart - 1 : kStart;
    if (!kBoilerplate.match(QString::fromRawData(line.constData(), cut)).hasMatch()) return false;
  }
  return kBoilerplate.match(line).hasMatch();
}

} // namespace

QString previewFromText(const QString &text) {
  static const QRegularExpression kQuoteHeader =
      ecmaRegex(u"^(on .{4,80} wrote:|.{0,80}(написал|написала|пишет)\\s*\\(?а?\\)?:)$", {.ignoreCase = true});
  constexpr qsizetype kLimit = 240;

  PreviewBuffer joined(kLimit);
  qsizetype joinedLength = -1;
  LineReader lines(text);
  while (const std::optional<QStringView> rawLine = lines.next()) {
    const QStringView trimmed = ecmaTrimmed(*rawLine);
    const QString line = QString::fromRawData(trimmed.data(), trimmed.size()); // text outlives it
    if (line == u"--") break;
    if (line.startsWith(u'>')) continue;
    // A quote header ends in ":"; a long line never is one.
    if (line.endsWith(u':') && kQuoteHeader.match(line).hasMatch()) break;
    if (line.isEmpty() || isBoilerplate(line)) continue;
    if (joinedLength >= 0) joined.append(u" ");
    joined.append(line);
    joinedLength += line.size() + 1;
    if (joinedLength > kLimit || joined.full()) break;
  }
  QStringView preview = ecmaTrimmed(joined.text());
  if (preview.size() <= kLimit) return preview.toString();
  qsizetype cut = kLimit;
  // Never split a surrogate pair: a lone high surrogate would end the text.
  if (preview[cut - 1].isHighSurrogate()) --cut;
  return ecmaTrimmedEnd(preview.left(cut)).toString() + QChar(0x2026);
}

QByteArray decodeTransferEncoding(const QByteArray &bytes, const QString &encoding) {
  const QString name = normalizedEncoding(encoding);
  if (name == u"base64") {
    QByteArray data = base64Alphabet(bytes);
    if (data.size() % 4 == 1) return {};
    while (data.size() % 4 != 0) data += '=';
    return decodeBase64Strict(data).value_or(QByteArray());
  }
  if (name == u"quoted-printable") return decodeQuotedPrintable(bytes);
  return bytes;
}

QString decodeText(const QByteArray &bytes, const QString &charset, const QString &encoding) {
  return decodeCharsetText(decodeTransferEncoding(bytes, encoding), charset);
}

QString decodePartialText(const QByteArray &start, const QString &charset, const QString &encoding) {
  QString name = normalizedEncoding(encoding);
  if (name.isEmpty()) name = QStringLiteral("7bit");
  QByteArray bytes;
  if (name == u"base64") {
    QByteArray data = base64Alphabet(start);
    data.truncate(data.size() - data.size() % 4);
    const std::optional<QByteArray> decoded = decodeBase64Strict(data);
    if (!decoded) return {};
    bytes = *decoded;
  } else if (name == u"quoted-printable") {
    QByteArray text = start;
    if (const qsizetype lastEquals = text.lastIndexOf('='); lastEquals >= 0 && lastEquals >= text.size() - 2)
      text.truncate(lastEquals);
    bytes = decodeQuotedPrintable(text);
  } else {
    bytes = start;
  }
  return decodeCharsetText(bytes, charset);
}

} // namespace olvik
