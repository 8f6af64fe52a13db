/*
 * Cuts the server's byte stream into complete IMAP responses and turns each into an ImapResponse.
 * feed() appends bytes to m_buffer; next() asks frameEnd() where the first whole response ends,
 * stepping over literals by their announced size, and hands that frame to parse(). parse() chooses
 * by the first byte and moves one Reader over the frame through the read functions, each of which
 * leaves the cursor just behind what it consumed. m_start, m_scan and m_lineStart are offsets into
 * m_buffer, so removing bytes at its front must shift them together. Input that breaks the grammar
 * or a limit ends in malformed().
 */
#include "imap/imap_parser.h"

#include "imap/imap_atom.h"
#include "imap/imap_error.h"
#include "imap/imap_utf7.h"
#include "mime/mime_header.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace olvik {

namespace {

// Being noreturn, it lets functions such as quotedView() and bracket() end with this call instead
// of a return value.
[[noreturn]] void malformed(const char *what) {
  throw ImapProtocolError(QStringLiteral("Сервер IMAP прислал непонятный ответ (%1)").arg(QString::fromUtf8(what)));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Folds ASCII letters only and does not depend on the locale; other bytes pass unchanged.
char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

template <std::size_t N>
bool equalsUpper(QByteArrayView text, const char (&upperCase)[N]) {
  // N includes the terminating NUL: "UID" has N = 4 and n = 3. Only text is folded, so the
  // constant itself must be written in upper case.
  constexpr qsizetype n = qsizetype(N - 1);
  if (text.size() != n) return false;
  for (qsizetype i = 0; i < n; ++i)
    if (upper(text[i]) != upperCase[i]) return false;
  return true;
}

QByteArray toUpper(QByteArrayView text) {
  QByteArray out(text.data(), text.size());
  for (char &c : out) c = upper(c);
  return out;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// Only text is folded here; lowerCase must already be in lower case or nothing matches.
bool equalsLower(QByteArrayView text, QByteArrayView lowerCase) {
  if (text.size() != lowerCase.size()) return false;
  for (qsizetype i = 0; i < text.size(); ++i)
    if (lower(text[i]) != lowerCase[i]) return false;
  return true;
}

// Media types, encodings, dispositions and parameter names repeat in every
// BODYSTRUCTURE; the common ones are handed out as shared constants, which
// costs no allocation per part.
QByteArray toLower(QByteArrayView text) {
  static const QByteArray common[] = {
      QByteArrayLiteral("text"),        QByteArrayLiteral("plain"),
      QByteArrayLiteral("html"),        QByteArrayLiteral("charset"),
      QByteArrayLiteral("base64"),      QByteArrayLiteral("7bit"),
      QByteArrayLiteral("8bit"),        QByteArrayLiteral("quoted-printable"),
      QByteArrayLiteral("binary"),      QByteArrayLiteral("multipart"),
      QByteArrayLiteral("mixed"),       QByteArrayLiteral("alternative"),
      QByteArrayLiteral("related"),     QByteArrayLiteral("boundary"),
      QByteArrayLiteral("application"), QByteArrayLiteral("image"),
      QByteArrayLiteral("message"),     QByteArrayLiteral("rfc822"),
      QByteArrayLiteral("attachment"),  QByteArrayLiteral("inline"),
      QByteArrayLiteral("name"),        QByteArrayLiteral("filename"),
      QByteArrayLiteral("format"),      QByteArrayLiteral("octet-stream"),
      QByteArrayLiteral("pdf"),         QByteArrayLiteral("jpeg"),
      QByteArrayLiteral("png"),         QByteArrayLiteral("gif"),
      QByteArrayLiteral("type"),        QByteArrayLiteral("size"),
  };
  for (const QByteArray &token : common)
    if (equalsLower(text, token)) return token;
  QByteArray out(text.data(), text.size());
  for (char &c : out) c = lower(c);
  return out;
}

// The bytes bracket() must look at: strings, nesting, its end, a line end.
constexpr auto kBracketSpecial = [] {
  std::array<bool, 256> table{};
  for (const unsigned char c : {'"', '{', '(', ')', ']', '\r', '\n'}) table[c] = true;
  return table;
}();
// Without the cast, a byte above 0x7F would be a negative index where char is signed.
bool isBracketSpecial(char c) { return kBracketSpecial[static_cast<unsigned char>(c)]; }

// Invalid UTF-8 turns into replacement characters rather than an error, so badly encoded server
// text does not stop the parsing.
QString fromUtf8Lenient(QByteArrayView bytes) { return QString::fromUtf8(bytes); }

// A flag as sent; the system flags are shared constants.
QByteArray flagBytes(QByteArrayView flag) {
  static const QByteArray system[] = {QByteArrayLiteral("\\Seen"),     QByteArrayLiteral("\\Recent"),
                                      QByteArrayLiteral("\\Answered"), QByteArrayLiteral("\\Flagged"),
                                      QByteArrayLiteral("\\Deleted"),  QByteArrayLiteral("\\Draft")};
  // The comparison is case-sensitive: a flag sent as \seen does not match and is copied just as it
  // came.
  for (const QByteArray &known : system)
    if (flag == known) return known;
  return flag.toByteArray();
}

// A cursor over one complete response. Every read checks bounds and throws
// ImapProtocolError on anything the grammar does not allow.
class Reader {
public:
  // The Reader copies nothing, so the bytes behind text must outlive it and the views it returns.
  explicit Reader(QByteArrayView text) : m_begin(text.data()), m_p(text.data()), m_end(text.data() + text.size()) {}

  bool atEnd() const { return m_p >= m_end; }
  // The '\0' at the end lets callers test for a particular character without checking for the end
  // first.
  char peek() const { return m_p < m_end ? *m_p : '\0'; }
  bool atLineEnd() const { return m_p >= m_end || *m_p == '\r' || *m_p == '\n'; }

  void expect(char c, const char *what) {
    if (m_p >= m_end || *m_p != c) malformed(what);
    ++m_p;
  }
  bool accept(char c) {
    if (m_p < m_end && *m_p == c) {
      ++m_p;
      return true;
    }
    return false;
  }
  // One or more blanks (servers are not always exact about single blanks).
  void space() {
    if (m_p >= m_end || *m_p != ' ') malformed("ожидался пробел");
    while (m_p < m_end && *m_p == ' ') ++m_p;
  }
  void skipSpaces() {
    while (m_p < m_end && *m_p == ' ') ++m_p;
  }

  QByteArrayView atom() {
    const char *start = m_p;
    while (m_p < m_end && isImapAtomChar(*m_p)) ++m_p;
    if (m_p == start) malformed("ожидался атом");
    return QByteArrayView(start, m_p - start);
  }
  // A flag or attribute: an atom, optionally after a backslash; also "\*".
  QByteArrayView flag() {
    const char *start = m_p;
    // If no '*' follows, the backslash stays consumed and the loop below reads the atom behind it;
    // start still points at the backslash, so the result includes it.
    if (accept('\\') && accept('*')) return QByteArrayView(start, m_p - start);
    while (m_p < m_end && isImapAtomChar(*m_p)) ++m_p;
    if (m_p == start || (m_p == start + 1 && *start == '\\')) malformed("ожидался флаг");
    return QByteArrayView(start, m_p - start);
  }
  // Up to the next blank, parenthesis or bracket: a FETCH item name.
  QByteArrayView itemName() {
    const char *start = m_p;
    // Stopping at '[' splits BODY[TEXT] into the name BODY and a section left for bracket().
    while (m_p < m_end && *m_p != ' ' && *m_p != '[' && *m_p != '(' && *m_p != ')' && *m_p != '\r' && *m_p != '\n')
      ++m_p;
    if (m_p == start) malformed("ожидалось имя элемента FETCH");
    return QByteArrayView(start, m_p - start);
  }

  quint64 number() {
    if (m_p >= m_end || !isDigit(*m_p)) malformed("ожидалось число");
    quint64 value = 0;
    while (m_p < m_end && isDigit(*m_p)) {
      const quint64 digit = quint64(*m_p - '0');
      // Tested before multiplying, so value * 10 + digit cannot wrap. With a maximum of 255, 25
      // followed by 5 would pass, since (255 - 5) / 10 is 25, while 25 followed by 6 would fail,
      // since (255 - 6) / 10 is 24.
      if (value > (std::numeric_limits<quint64>::max() - digit) / 10) malformed("слишком большое число");
      value = value * 10 + digit;
      ++m_p;
    }
    return value;
  }
  quint32 number32() {
    const quint64 value = number();
    if (value > std::numeric_limits<quint32>::max()) malformed("число вне 32 бит");
    return quint32(value);
  }
  QByteArrayView digits() {
    const char *start = m_p;
    while (m_p < m_end && isDigit(*m_p)) ++m_p;
    if (m_p == start) malformed("ожидалось число");
    return QByteArrayView(start, m_p - start);
  }

  bool nil() {
    // The length is checked before the bytes are read, and the byte after NIL must not continue an
    // atom, so NILS is not taken for NIL. The cursor moves only on a match.
    if (m_end - m_p >= 3 && upper(m_p[0]) == 'N' && upper(m_p[1]) == 'I' && upper(m_p[2]) == 'L' &&
        (m_end - m_p == 3 || !isImapAtomChar(m_p[3]))) {
      m_p += 3;
      return true;
    }
    return false;
  }

  // A quoted string's content: a view into the response, or into `unescaped`
  // when it held escapes.
  QByteArrayView quotedView(QByteArray &unescaped) {
    expect('"', "ожидалась строка в кавычках");
    const char *start = m_p;
    // Fast path: the closing quote with no escape or line end before it.
    for (const char *q = start; q < m_end; ++q) {
      const char c = *q;
      if (c == '"') {
        m_p = q + 1;
        return QByteArrayView(start, q - start);
      }
      if (c == '\\' || c == '\n') break;
    }
    // The fast path has not moved m_p, so copying starts again right after the opening quote. Here
    // a backslash drops out and the byte after it is taken as it is.
    unescaped.clear();
    while (m_p < m_end) {
      const char c = *m_p++;
      if (c == '"') return unescaped;
      if (c == '\r' || c == '\n') break;
      if (c == '\\') {
        if (m_p >= m_end) break;
        unescaped.append(*m_p++);
      } else {
        unescaped.append(c);
      }
    }
    malformed("незакрытая строка в кавычках");
  }
  QByteArray quoted() {
    QByteArray unescaped;
    const QByteArrayView view = quotedView(unescaped);
    // Equal pointers mean the string held escapes and is already an own array, which is returned
    // without a second copy.
    return view.data() == unescaped.constData() ? unescaped : view.toByteArray();
  }

  QByteArrayView literalView() {
    accept('~'); // literal8 of BINARY
    expect('{', "ожидался литерал");
    const quint64 size = number();
    accept('+');
    expect('}', "ожидался литерал");
    accept('\r');
    expect('\n', "ожидался конец строки литерала");
    // Compared as unsigned before the size is narrowed to qsizetype, so a huge number cannot turn
    // negative. frameEnd() waits for the full literal, but the static parse() may be given a
    // shorter text.
    if (size > quint64(m_end - m_p)) malformed("литерал короче объявленного");
    const QByteArrayView out(m_p, qsizetype(size));
    m_p += size;
    return out;
  }

  bool atString() const { return m_p < m_end && (*m_p == '"' || *m_p == '{' || *m_p == '~'); }

  // A string's content without copying it: a view into the response (valid
  // while it is parsed) or into `unescaped`.
  QByteArrayView stringView(QByteArray &unescaped) {
    // The result may point into unescaped, so the caller must keep that array alive and unchanged
    // as long as it uses the view.
    if (peek() == '"') return quotedView(unescaped);
    return literalView();
  }
  // NIL gives the null view.
  QByteArrayView nstringView(QByteArray &unescaped) {
    // A null view differs from the empty string "", whose view has a non-null pointer and size 0;
    // readAddresses() relies on this to recognise group markers.
    if (nil()) return {};
    return stringView(unescaped);
  }
  QByteArray string() {
    if (peek() == '"') return quoted();
    return literalView().toByteArray();
  }
  std::optional<QByteArray> nstring() {
    if (nil()) return std::nullopt;
    return string();
  }
  QByteArray nstringOrEmpty() {
    if (nil()) return {};
    return string();
  }
  // An nstring read as UTF-8 text; empty for NIL.
  QString nstringText() {
    QByteArray unescaped;
    return QString::fromUtf8(nstringView(unescaped));
  }
  QByteArray astring() {
    if (atString()) return string();
    const char *start = m_p;
    while (m_p < m_end && (isImapAtomChar(*m_p) || *m_p == ']')) ++m_p;
    if (m_p == start) malformed("ожидалась строка");
    return QByteArray(start, m_p - start);
  }
  // An astring that may also be a flag-like atom (Gmail labels such as \Inbox).
  QByteArray labelString() {
    if (atString()) return string();
    if (peek() == '\\') return flag().toByteArray();
    return astring();
  }

  // Skips any value: atom, number, string, NIL or a parenthesised list.
  void skipValue(int depth = 0) {
    // Bounds the recursion, whose depth is decided by what the server sends.
    if (depth > 64) malformed("слишком глубокая вложенность");
    if (accept('(')) {
      skipSpaces();
      while (!accept(')')) {
        // Without this test a list that lacks its ')' would go on to skipValue() at the line end.
        if (atLineEnd()) malformed("незакрытый список");
        skipValue(depth + 1);
        skipSpaces();
      }
      return;
    }
    if (atString()) {
      QByteArray unescaped;
      stringView(unescaped);
      return;
    }
    if (peek() == '[') {
      bracket();
      return;
    }
    const char *start = m_p;
    while (m_p < m_end && *m_p != ' ' && *m_p != '(' && *m_p != ')' && *m_p != '\r' && *m_p != '\n') {
      // A bracket is skipped as a whole, since the blanks and parentheses inside, as in
      // BODY[HEADER.FIELDS (TO)], would otherwise end the value.
      if (*m_p == '[') {
        bracket();
        continue;
      }
      ++m_p;
    }
    if (m_p == start) malformed("ожидалось значение");
  }

  // "[…]" with nested parentheses and strings inside; returns the content.
  QByteArrayView bracket() {
    expect('[', "ожидалась '['");
    const char *start = m_p;
    int depth = 0;
    while (m_p < m_end) {
      if (!isBracketSpecial(*m_p)) {
        ++m_p;
        continue;
      }
      const char c = *m_p;
      if (c == '\r' || c == '\n') break;
      // Strings are stepped over whole, so a ']' inside quotes or a literal does not close the
      // bracket.
      if (c == '"' || c == '{') {
        QByteArray unescaped;
        stringView(unescaped);
        continue;
      }
      if (c == '(') ++depth;
      if (c == ')') --depth;
      // A ']' within parentheses does not count as the end. An unmatched ')' takes depth below
      // zero, and the next ']' still closes.
      if (c == ']' && depth <= 0) {
        const QByteArrayView inside(start, m_p - start);
        ++m_p;
        return inside;
      }
      ++m_p;
    }
    malformed("незакрытая '['");
  }

  // The rest of the line (without CRLF).
  QByteArrayView rest() {
    const char *start = m_p;
    const char *end = m_end;
    while (end > start && (end[-1] == '\n' || end[-1] == '\r')) --end;
    // The cursor goes to the very end, so a caller that used rest() has no need for
    // expectLineEnd().
    m_p = m_end;
    return QByteArrayView(start, end - start);
  }

  void expectLineEnd() {
    skipSpaces();
    accept('\r');
    // A bare LF is accepted as well as CRLF, but it must be the last byte of the frame.
    if (!accept('\n') || m_p != m_end) malformed("лишние данные в конце ответа");
  }

  // Decoded address fields by their raw bytes: a message's From, Sender and
  // Reply-To usually name the same mailbox, so each is decoded once.
  QString cachedText(QByteArrayView raw, bool headerText) {
    // headerText belongs to the key because the same bytes give different text with and without
    // header decoding.
    for (const CachedText &entry : m_texts)
      if (entry.headerText == headerText && entry.raw == raw) return entry.text;
    QString text = headerText ? decodeHeaderText(raw) : QString::fromUtf8(raw);
    // Only views into the response are remembered. A view into a caller's unescaped buffer would
    // dangle once that buffer is gone.
    if (raw.data() >= m_begin && raw.data() + raw.size() <= m_end) {
      m_texts[m_nextText] = CachedText{raw, headerText, text};
      // The four slots are reused in turn, so a fifth text replaces the first.
      m_nextText = (m_nextText + 1) % kCachedTexts;
    }
    return text;
  }

  // The upper-cased section text of BODY[…]; the same request gives the same
  // text in every response, so the previous one is reused when it matches.
  QByteArray sectionName(QByteArrayView inside) {
    if (m_lastSection && m_lastSection->size() == inside.size()) {
      bool same = true;
      for (qsizetype i = 0; i < inside.size() && same; ++i) same = upper(inside[i]) == m_lastSection->at(i);
      if (same) return *m_lastSection;
    }
    QByteArray out = toUpper(inside);
    // m_lastSection points at an array that outlives this Reader: next() passes a member of
    // ImapParser, so the name carries over to the following response. It is null for the
    // one-argument parse().
    if (m_lastSection) *m_lastSection = out;
    return out;
  }
  void rememberSections(QByteArray *lastSection) { m_lastSection = lastSection; }

private:
  struct CachedText {
    QByteArrayView raw;
    bool headerText = false;
    QString text;
  };
  static constexpr int kCachedTexts = 4;

  const char *m_begin;
  const char *m_p;
  const char *m_end;
  CachedText m_texts[kCachedTexts];
  int m_nextText = 0;
  QByteArray *m_lastSection = nullptr;
};

ImapResponse::Status statusOf(QByteArrayView word) {
  if (equalsUpper(word, "OK")) return ImapResponse::Status::Ok;
  if (equalsUpper(word, "NO")) return ImapResponse::Status::No;
  if (equalsUpper(word, "BAD")) return ImapResponse::Status::Bad;
  if (equalsUpper(word, "PREAUTH")) return ImapResponse::Status::PreAuth;
  if (equalsUpper(word, "BYE")) return ImapResponse::Status::Bye;
  // None means "not a status word"; parseUntagged() then goes on to the other keywords, while
  // parse() rejects a tagged line.
  return ImapResponse::Status::None;
}

// resp-text: an optional [code] and the human-readable rest.
void readResponseText(Reader &r, ImapResponse &out) {
  r.skipSpaces();
  if (r.peek() == '[') {
    const QByteArrayView inside = r.bracket();
    qsizetype nameEnd = 0;
    while (nameEnd < inside.size() && inside[nameEnd] != ' ') ++nameEnd;
    // "[UIDNEXT 4392]" gives the name UIDNEXT and the arguments "4392"; a code without a blank,
    // such as [ALERT], leaves the arguments empty.
    out.code.name = toUpper(inside.first(nameEnd));
    if (nameEnd < inside.size()) out.code.arguments = inside.sliced(nameEnd + 1).trimmed().toByteArray();
    r.skipSpaces();
  }
  out.text = fromUtf8Lenient(r.rest());
}

QList<ImapAddress> readAddresses(Reader &r) {
  QList<ImapAddress> out;
  if (r.nil()) return out;
  r.expect('(', "ожидался список адресов");
  r.skipSpaces();
  while (!r.accept(')')) {
    r.expect('(', "ожидался адрес");
    // Each field has its own buffer because the views of name, mailbox and host are used together
    // further down; a shared one would be overwritten by the next string with escapes.
    QByteArray nameBytes, routeBytes, mailboxBytes, hostBytes;
    const QByteArrayView name = r.nstringView(nameBytes);
    r.space();
    r.nstringView(routeBytes); // at-domain-list (source route), obsolete
    r.space();
    const QByteArrayView mailbox = r.nstringView(mailboxBytes);
    r.space();
    const QByteArrayView host = r.nstringView(hostBytes);
    r.skipSpaces();
    r.expect(')', "незакрытый адрес");
    r.skipSpaces();
    // Group start (host NIL, mailbox = group name) and end (both NIL) are markers only.
    if (host.isNull()) continue;
    ImapAddress address;
    // Only the display name may hold encoded words, so it alone is decoded as header text.
    if (!name.isEmpty()) address.name = r.cachedText(name, true);
    if (!mailbox.isEmpty()) address.mailbox = r.cachedText(mailbox, false);
    if (!host.isEmpty()) address.host = r.cachedText(host, false);
    out.append(std::move(address));
  }
  return out;
}

// Reads the ten fields in the order the protocol fixes. Each call consumes its own field, so the
// calls cannot be rearranged.
ImapEnvelope readEnvelope(Reader &r) {
  ImapEnvelope e;
  r.expect('(', "ожидался ENVELOPE");
  e.date = r.nstringOrEmpty();
  r.space();
  QByteArray unescaped;
  const QByteArrayView subject = r.nstringView(unescaped);
  // NIL and an empty subject both leave the field at its default.
  if (!subject.isEmpty()) e.subject = decodeHeaderText(subject);
  r.space();
  e.from = readAddresses(r);
  r.space();
  e.sender = readAddresses(r);
  r.space();
  e.replyTo = readAddresses(r);
  r.space();
  e.to = readAddresses(r);
  r.space();
  e.cc = readAddresses(r);
  r.space();
  e.bcc = readAddresses(r);
  r.space();
  e.inReplyTo = r.nstringText();
  r.space();
  e.messageId = r.nstringText();
  r.skipSpaces();
  r.expect(')', "незакрытый ENVELOPE");
  return e;
}

// A parameter value without RFC 2231 or RFC 2047 coding, as decodeMimeParameters
// reads it; the common values are shared constants.
QString plainParameterValue(QByteArrayView value) {
  static const QString common[] = {QStringLiteral("utf-8"),  QStringLiteral("UTF-8"),  QStringLiteral("us-ascii"),
                                   QStringLiteral("flowed"), QStringLiteral("koi8-r"), QStringLiteral("windows-1251")};
  for (const QString &text : common)
    if (QLatin1String(value.data(), value.size()) == text) return text;
  return decodeHeaderText(value);
}

QList<ImapBodyParameter> readParameters(Reader &r) {
  if (r.nil()) return {};
  r.expect('(', "ожидались параметры");
  struct Raw {
    QByteArrayView name;
    QByteArrayView value;
    QByteArray nameBytes; // when unescaped
    QByteArray valueBytes;
  };
  QVarLengthArray<Raw, 4> raw;
  bool extended = false;
  r.skipSpaces();
  while (!r.accept(')')) {
    // The reference holds only until the next emplace_back(), which may move the elements; both
    // fields are therefore filled within this turn.
    Raw &p = raw.emplace_back();
    p.name = r.stringView(p.nameBytes);
    r.space();
    p.value = r.nstringView(p.valueBytes);
    // A '*' in a single name, as in filename*0, sends the whole list through
    // decodeMimeParameters(), because RFC 2231 continuations must be put together from several
    // entries.
    if (p.name.contains('*')) extended = true;
    r.skipSpaces();
  }
  // Views into nameBytes/valueBytes stay valid: QByteArray moves keep their data.
  if (extended) {
    QList<MimeRawParameter> parameters;
    parameters.reserve(raw.size());
    for (const Raw &p : raw) parameters.append(MimeRawParameter{p.name.toByteArray(), p.value.toByteArray()});
    return decodeMimeParameters(parameters);
  }
  // Plain parameters, the usual case, decoded as decodeMimeParameters does
  // (lower-case names, the first of a name wins) without building its input.
  QList<ImapBodyParameter> out;
  out.reserve(raw.size());
  for (const Raw &p : raw) {
    const auto seen = std::find_if(out.cbegin(), out.cend(),
                                   [&](const ImapBodyParameter &known) { return equalsLower(p.name, known.name); });
    if (seen != out.cend()) continue;
    out.append(ImapBodyParameter{toLower(p.name), plainParameterValue(p.value)});
  }
  return out;
}

void readDisposition(Reader &r, ImapBodyPart &part) {
  if (r.nil()) return;
  r.expect('(', "ожидалось Content-Disposition");
  QByteArray unescaped;
  part.disposition = toLower(r.stringView(unescaped));
  r.space();
  part.dispositionParameters = readParameters(r);
  r.skipSpaces();
  r.expect(')', "незакрытое Content-Disposition");
}

void readLanguage(Reader &r, ImapBodyPart &part) {
  if (r.nil()) return;
  // The language is either one string or a list of them; both forms end up in the same list.
  if (r.accept('(')) {
    r.skipSpaces();
    while (!r.accept(')')) {
      part.language.append(fromUtf8Lenient(r.string()));
      r.skipSpaces();
    }
    return;
  }
  part.language.append(fromUtf8Lenient(r.string()));
}

// The optional extension fields shared by both kinds of body: disposition,
// language, location, then anything a later extension adds.
void readExtensionTail(Reader &r, ImapBodyPart &part, int depth) {
  // The server may stop after any of these fields, so each is read only if a blank comes first and
  // no ')' follows it. The closing ')' is left for readBody() to consume.
  if (r.peek() != ' ') return;
  r.space();
  if (r.peek() == ')') return;
  readDisposition(r, part);
  if (r.peek() != ' ') return;
  r.space();
  if (r.peek() == ')') return;
  readLanguage(r, part);
  if (r.peek() != ' ') return;
  r.space();
  if (r.peek() == ')') return;
  part.location = r.nstringText();
  while (r.peek() == ' ') {
    r.space();
    if (r.peek() == ')') return;
    // Passing depth on makes the nesting limit cover the body and the skipped value together.
    r.skipValue(depth);
  }
}

ImapBodyPart readBody(Reader &r, int depth) {
  // Limits the recursion through nested multiparts and attached messages, whose depth the server
  // decides.
  if (depth > 64) malformed("слишком глубокая вложенность BODYSTRUCTURE");
  ImapBodyPart part;
  r.expect('(', "ожидалась структура письма");
  r.skipSpaces();
  // A second '(' right at the start marks a multipart: its children come first and the subtype
  // after them, as in ((…)(…) "MIXED"). A single part starts with its type as a string.
  if (r.peek() == '(') {
    part.type = "multipart";
    while (r.peek() == '(') {
      part.children.append(readBody(r, depth + 1));
      r.skipSpaces();
    }
    QByteArray unescaped;
    part.subtype = toLower(r.stringView(unescaped));
    if (r.peek() == ' ') {
      r.space();
      if (r.peek() != ')') {
        part.parameters = readParameters(r);
        readExtensionTail(r, part, depth);
      }
    }
    r.skipSpaces();
    r.expect(')', "незакрытая структура multipart");
    return part;
  }
  // One buffer serves all fields because each view is turned into an own value before the next
  // string is read. Holding a view across another read would break this.
  QByteArray unescaped;
  part.type = toLower(r.stringView(unescaped));
  r.space();
  part.subtype = toLower(r.stringView(unescaped));
  r.space();
  part.parameters = readParameters(r);
  r.space();
  part.id = r.nstringText();
  r.space();
  const QByteArrayView description = r.nstringView(unescaped);
  if (!description.isEmpty()) part.description = decodeHeaderText(description);
  r.space();
  part.encoding = toLower(r.nstringView(unescaped));
  r.space();
  part.size = r.number();
  // toLower() has already folded both names, so plain comparison is enough.
  const bool message = part.type == "message" && (part.subtype == "rfc822" || part.subtype == "global");
  if (message && r.peek() == ' ') {
    r.space();
    if (r.peek() == '(') {
      part.envelope = readEnvelope(r);
      r.space();
      // The attached message's body becomes the only child; numberSections() recognises such a
      // part by its having a child without being a multipart.
      part.children.append(readBody(r, depth + 1));
      r.space();
      part.lines = r.number();
    }
  } else if (part.type == "text" && r.peek() == ' ') {
    r.space();
    part.lines = r.number();
  }
  if (r.peek() == ' ') {
    r.space();
    if (r.peek() != ')') {
      // The MD5 field exists only for single parts, which is why the multipart branch goes
      // straight from the parameters to readExtensionTail().
      part.md5 = r.nstringOrEmpty();
      readExtensionTail(r, part, depth);
    }
  }
  r.skipSpaces();
  r.expect(')', "незакрытая структура части");
  return part;
}

// Gives each part the section number that BODY[…] uses for it. The top multipart has the empty
// section and its children are "1", "2"; if the second is itself a multipart, its children are
// "2.1", "2.2". A message of one part has section "1".
void numberSections(ImapBodyPart &part, const QByteArray &section, bool top) {
  if (part.isMultipart()) {
    part.section = section;
    const QByteArray prefix = section.isEmpty() ? QByteArray() : section + '.';
    for (qsizetype i = 0; i < part.children.size(); ++i)
      numberSections(part.children[i], prefix + QByteArray::number(i + 1), false);
    return;
  }
  part.section = top ? QByteArray("1") : section;
  if (!part.children.isEmpty()) {
    // The body of an attached message: its parts are numbered below this one;
    // a single-part body is this section's ".1".
    ImapBodyPart &inner = part.children.first();
    if (inner.isMultipart()) {
      // For an attached message at "2", a multipart body keeps "2" and its parts become "2.1" and
      // "2.2"; a single body becomes "2.1".
      numberSections(inner, part.section, false);
    } else {
      numberSections(inner, part.section + ".1", false);
    }
  }
}

// Items may come in any order and combination; those the server leaves out keep the value f had on
// entry.
void readFetch(Reader &r, ImapFetchData &f) {
  r.expect('(', "ожидался список FETCH");
  r.skipSpaces();
  while (!r.accept(')')) {
    const QByteArrayView name = r.itemName();
    if (equalsUpper(name, "UID")) {
      r.space();
      f.uid = r.number32();
    } else if (equalsUpper(name, "FLAGS")) {
      r.space();
      r.expect('(', "ожидался список флагов");
      QList<QByteArray> flags;
      r.skipSpaces();
      while (!r.accept(')')) {
        flags.append(flagBytes(r.flag()));
        r.skipSpaces();
      }
      f.flags = std::move(flags);
    } else if (equalsUpper(name, "INTERNALDATE")) {
      r.space();
      f.internalDate = r.nstringOrEmpty();
    } else if (equalsUpper(name, "RFC822.SIZE")) {
      r.space();
      f.rfc822Size = r.number();
    } else if (equalsUpper(name, "ENVELOPE")) {
      r.space();
      f.envelope = readEnvelope(r);
    } else if (equalsUpper(name, "BODYSTRUCTURE") || (equalsUpper(name, "BODY") && r.peek() == ' ')) {
      // BODY followed by a blank is the short form of the structure, whereas BODY followed by '['
      // carries content and is handled in the next branch.
      r.space();
      ImapBodyPart body = readBody(r, 0);
      // Numbering waits for the complete tree, since a part's number depends on its parents and on
      // its place among its siblings.
      numberSections(body, QByteArray(), true);
      f.bodyStructure = std::move(body);
    } else if ((equalsUpper(name, "BODY") || equalsUpper(name, "BINARY")) && r.peek() == '[') {
      ImapBodySection s;
      s.section = r.sectionName(r.bracket());
      if (r.accept('<')) {
        // The answer to a partial request names only the origin, as in BODY[TEXT]<0>; the length
        // is that of the data itself.
        s.origin = r.number32();
        r.expect('>', "ожидалась '>'");
      }
      r.space();
      // NIL gives nullopt, which stays distinct from a section that exists but is empty.
      s.data = r.nstring();
      f.sections.append(std::move(s));
    } else if (equalsUpper(name, "RFC822") || equalsUpper(name, "RFC822.HEADER") || equalsUpper(name, "RFC822.TEXT")) {
      ImapBodySection s;
      // "RFC822." is seven bytes long, so RFC822.HEADER gives HEADER. Plain RFC822 has six and
      // gives the empty section, the same as BODY[].
      s.section = name.size() > 7 ? toUpper(name.sliced(7)) : QByteArray();
      r.space();
      s.data = r.nstring();
      f.sections.append(std::move(s));
    } else if (equalsUpper(name, "X-GM-LABELS")) {
      r.space();
      QStringList labels;
      if (!r.nil()) {
        r.expect('(', "ожидался список X-GM-LABELS");
        r.skipSpaces();
        while (!r.accept(')')) {
          // Labels arrive in the modified UTF-7 of mailbox names and may be bare atoms with a
          // backslash, which labelString() accepts.
          labels.append(decodeImapUtf7(r.labelString()));
          r.skipSpaces();
        }
      }
      f.gmailLabels = std::move(labels);
    } else if (equalsUpper(name, "X-GM-THRID")) {
      r.space();
      // The identifier stays a string of digits, so no integer range applies to it.
      f.gmailThreadId = r.digits().toByteArray();
    } else if (equalsUpper(name, "MODSEQ")) {
      r.space();
      r.expect('(', "ожидалась '('");
      f.modSeq = r.number();
      r.expect(')', "ожидалась ')'");
    } else {
      // An item this client does not use (X-GM-MSGID, EMAILID, …): skip its value.
      r.space();
      r.skipValue();
    }
    r.skipSpaces();
  }
}

ImapResponse parseUntagged(Reader &r) {
  ImapResponse out;
  // A leading number decides the shape: "* 23 EXISTS" has its keyword second, other untagged
  // responses have it first.
  if (isDigit(r.peek())) {
    const quint32 number = r.number32();
    r.space();
    const QByteArrayView keyword = r.atom();
    out.number = number;
    if (equalsUpper(keyword, "EXISTS")) {
      out.kind = ImapResponse::Kind::Exists;
    } else if (equalsUpper(keyword, "RECENT")) {
      out.kind = ImapResponse::Kind::Recent;
    } else if (equalsUpper(keyword, "EXPUNGE")) {
      out.kind = ImapResponse::Kind::Expunge;
    } else if (equalsUpper(keyword, "FETCH")) {
      out.kind = ImapResponse::Kind::Fetch;
      r.space();
      ImapFetchData data;
      // The number before FETCH is the message's sequence number, copied so that the fetch data
      // can be used without the response around it.
      data.sequence = number;
      readFetch(r, data);
      out.fetch = std::move(data);
    } else {
      out.kind = ImapResponse::Kind::Other;
      out.atoms.append(toUpper(keyword));
      out.text = fromUtf8Lenient(r.rest());
      // rest() has taken the line end as well, so expectLineEnd() below must be bypassed.
      return out;
    }
    r.expectLineEnd();
    return out;
  }

  const QByteArrayView keyword = r.atom();
  // Status words are followed by free text, which readResponseText() takes to the end of the line;
  // the keywords below have a grammar of their own.
  if (const ImapResponse::Status status = statusOf(keyword); status != ImapResponse::Status::None) {
    out.kind = ImapResponse::Kind::Status;
    out.status = status;
    readResponseText(r, out);
    return out;
  }
  if (equalsUpper(keyword, "CAPABILITY")) {
    out.kind = ImapResponse::Kind::Capability;
    while (r.peek() == ' ') {
      r.space();
      // A blank before the line end is tolerated; without this test atom() would fail there.
      if (r.atLineEnd()) break;
      out.atoms.append(toUpper(r.atom()));
    }
    r.expectLineEnd();
    return out;
  }
  if (equalsUpper(keyword, "LIST") || equalsUpper(keyword, "LSUB")) {
    out.kind = ImapResponse::Kind::List;
    ImapListEntry entry;
    r.space();
    r.expect('(', "ожидались атрибуты LIST");
    r.skipSpaces();
    while (!r.accept(')')) {
      entry.attributes.append(r.flag().toByteArray());
      r.skipSpaces();
    }
    r.space();
    // NIL means the server has no hierarchy here, and the delimiter stays at its default.
    if (!r.nil()) entry.delimiter = fromUtf8Lenient(r.quoted());
    r.space();
    entry.path = fromUtf8Lenient(r.astring());
    out.list = std::move(entry);
    r.rest(); // LIST-EXTENDED data, unused
    return out;
  }
  if (equalsUpper(keyword, "FLAGS")) {
    out.kind = ImapResponse::Kind::Flags;
    r.space();
    r.expect('(', "ожидался список флагов");
    r.skipSpaces();
    while (!r.accept(')')) {
      out.atoms.append(r.flag().toByteArray());
      r.skipSpaces();
    }
    r.expectLineEnd();
    return out;
  }
  if (equalsUpper(keyword, "STATUS")) {
    // mailbox SP "(" [name SP number *(SP name SP number)] ")"
    out.kind = ImapResponse::Kind::MailboxStatus;
    ImapMailboxStatus status;
    r.space();
    status.path = fromUtf8Lenient(r.astring());
    r.space();
    r.expect('(', "ожидался список STATUS");
    r.skipSpaces();
    while (!r.accept(')')) {
      const QByteArray name = toUpper(r.atom());
      r.space();
      // Pairs are kept as they come: "MESSAGES 17 UIDNEXT 44" gives two items, with the names in
      // upper case.
      status.items.append({name, r.number()});
      r.skipSpaces();
    }
    out.mailboxStatus = std::move(status);
    r.expectLineEnd();
    return out;
  }
  if (equalsUpper(keyword, "SEARCH")) {
    out.kind = ImapResponse::Kind::Search;
    while (r.peek() == ' ') {
      r.space();
      // An empty result, "* SEARCH", never enters the loop, and a trailing blank leaves it here;
      // rest() then drops whatever remains.
      if (r.atLineEnd() || r.peek() == '(') break; // (MODSEQ n) of CONDSTORE
      out.numbers.append(r.number32());
    }
    r.rest();
    return out;
  }
  out.kind = ImapResponse::Kind::Other;
  // An unknown response such as "* ENABLED CONDSTORE" is kept rather than refused: ENABLED goes
  // into atoms and CONDSTORE into text.
  out.atoms.append(toUpper(keyword));
  r.skipSpaces();
  out.text = fromUtf8Lenient(r.rest());
  return out;
}

} // namespace

ImapResponse ImapParser::parse(QByteArrayView response) { return parse(response, nullptr); }

ImapResponse ImapParser::parse(QByteArrayView response, QByteArray *lastSection) {
  Reader r(response);
  // Must come before parsing starts, since sectionName() looks at the remembered text for each
  // BODY[…] item.
  r.rememberSections(lastSection);
  if (r.accept('+')) {
    ImapResponse out;
    out.kind = ImapResponse::Kind::Continuation;
    r.skipSpaces();
    out.text = fromUtf8Lenient(r.rest());
    return out;
  }
  if (r.accept('*')) {
    r.space();
    return parseUntagged(r);
  }
  ImapResponse out;
  out.kind = ImapResponse::Kind::Tagged;
  out.tag = r.atom().toByteArray();
  r.space();
  out.status = statusOf(r.atom());
  // statusOf() also knows PREAUTH and BYE, but those occur only in untagged responses and are
  // refused behind a tag.
  if (out.status != ImapResponse::Status::Ok && out.status != ImapResponse::Status::No &&
      out.status != ImapResponse::Status::Bad)
    malformed("неизвестный статус ответа");
  readResponseText(r, out);
  return out;
}

void ImapParser::feed(QByteArrayView bytes) {
  // Consumed bytes are removed only once they make up half of the buffer, so the remaining data is
  // not moved for every response.
  if (m_start > 0 && m_start >= m_buffer.size() / 2) {
    m_buffer.remove(0, m_start);
    m_scan -= m_start;
    m_lineStart -= m_start;
    // m_skipAt has a meaning only while bytes are still to be dropped.
    if (m_skip > 0) m_skipAt -= m_start;
    m_start = 0;
  }
  if (m_skip > 0) {
    // The kept start of a cut literal first, then the bytes it drops.
    const qsizetype kept = std::min(m_skipAt - m_buffer.size(), bytes.size());
    // If the buffer holds 250 bytes, m_skipAt is 300 and 80 bytes arrive, 50 are kept and the
    // other 30 count against m_skip. Once the kept part is complete, kept is zero.
    if (kept > 0) {
      m_buffer.append(bytes.data(), kept);
      bytes = bytes.sliced(kept);
    }
    const qsizetype dropped = std::min(m_skip, bytes.size());
    m_skip -= dropped;
    bytes = bytes.sliced(dropped);
  }
  // After a cut literal has been dropped in full, the text that follows it lands exactly at
  // m_skipAt, as if the dropped bytes had never been sent.
  m_buffer.append(bytes.data(), bytes.size());
}

// Returns the offset just past the first complete response, or -1 when more bytes are needed.
// m_scan remembers how far the search got, so the next call goes on from there instead of starting
// over.
qsizetype ImapParser::frameEnd() {
  const char *data = m_buffer.constData();
  qsizetype size = m_buffer.size();
  while (m_scan < size) {
    const void *nl = std::memchr(data + m_scan, '\n', size_t(size - m_scan));
    if (!nl) {
      m_textBytes += size - m_scan;
      m_scan = size;
      // Checked for an unfinished line too, so a server that never sends a line end cannot make
      // the buffer grow without bound.
      if (m_textBytes > kMaxResponseText) malformed("слишком длинная строка ответа");
      return -1;
    }
    qsizetype lineEnd = static_cast<const char *>(nl) - data;
    const qsizetype lineStart = m_lineStart;
    // Only text is counted here: m_scan jumps over literals, which have their own budget.
    m_textBytes += lineEnd + 1 - m_scan;
    if (m_textBytes > kMaxResponseText) malformed("слишком длинная строка ответа");
    // A line ending in "{n}" announces a literal of n bytes after the CRLF,
    // unless the brace sits inside a quoted string.
    qsizetype end = lineEnd;
    if (end > m_start && data[end - 1] == '\r') --end;
    qsizetype literalSize = -1;
    if (end > m_start && data[end - 1] == '}') {
      qsizetype i = end - 2;
      if (i >= m_start && data[i] == '+') --i;
      qsizetype digitsEnd = i + 1;
      while (i >= m_start && isDigit(data[i])) --i;
      // At least one digit is required, so "{}" at the end of a line is ordinary text.
      if (i >= m_start && data[i] == '{' && i + 1 < digitsEnd) {
        // Count quotes from the line start to the brace to rule out a quoted "{n}".
        bool inQuote = false;
        const char *k = data + lineStart;
        const char *brace = data + i;
        while (k < brace) {
          // Jumps from quote to quote and flips inQuote at each unescaped one. In "a\"{5} the
          // second quote has one backslash before it and does not flip, so the brace is still
          // inside the string and announces nothing.
          const void *q = std::memchr(k, '"', size_t(brace - k));
          if (!q) break;
          const char *quote = static_cast<const char *>(q);
          // Inside a quoted string a quote after an odd run of backslashes is escaped.
          qsizetype slashes = 0;
          while (inQuote && quote - slashes > k && quote[-1 - slashes] == '\\') ++slashes;
          if (slashes % 2 == 0) inQuote = !inQuote;
          k = quote + 1;
        }
        if (!inQuote) {
          // Ten digits at most, so the conversion below cannot overflow; the real limit is tested
          // right after it.
          if (digitsEnd - (i + 1) > 10) malformed("слишком большой литерал");
          literalSize = QByteArrayView(data + i + 1, digitsEnd - (i + 1)).toLongLong();
          if (literalSize > kMaxLiteral) malformed("слишком большой литерал");
          // The budget covers the sum of all literals in one response, not each on its own.
          if (m_literalBytes + literalSize > m_literalBudget) {
            if (m_overBudget == ImapOverBudget::fail) malformed("в ответе больше данных, чем запрошено");
            // The smallest of three bounds wins: the literal itself, the fixed amount for cut
            // literals and what the budget has left, with zero as the floor.
            const qsizetype keep =
                std::min({literalSize, kCutLiteralKeep, std::max<qsizetype>(0, m_literalBudget - m_literalBytes)});
            // The response is parsed as if the server had announced only what is kept.
            const QByteArray digits = QByteArray::number(keep);
            m_buffer.replace(i + 1, digitsEnd - (i + 1), digits);
            // The new number may have fewer digits, which moves the line end. If 100 bytes of
            // {5000} are kept, the text becomes {100}, lineEnd drops by one and m_skip is 4900.
            lineEnd += digits.size() - (digitsEnd - (i + 1));
            m_skipAt = lineEnd + 1 + keep;
            m_skip = literalSize - keep;
            // Part of the surplus may already be in the buffer and is removed at once; feed()
            // drops the rest as it arrives. The value is negative while even the kept part is
            // incomplete.
            const qsizetype present = std::min(m_skip, m_buffer.size() - m_skipAt);
            if (present > 0) {
              m_buffer.remove(m_skipAt, present);
              m_skip -= present;
            }
            // replace() and remove() may have moved the storage and changed its length, so the
            // cached pointer and size must be taken again.
            data = m_buffer.constData();
            size = m_buffer.size();
            literalSize = keep;
            m_cut = true;
          }
          m_literalBytes += literalSize;
        }
      }
    }
    // A line that announces no literal ends the response.
    if (literalSize < 0) {
      m_scan = lineEnd + 1;
      m_lineStart = m_scan;
      return m_scan;
    }
    // The response goes on after the literal: that is where the next line starts.
    m_scan = lineEnd + 1 + literalSize;
    m_lineStart = m_scan;
  }
  return -1;
}

std::optional<ImapResponse> ImapParser::next() {
  if (m_start >= m_buffer.size()) return std::nullopt;
  if (m_scan > m_buffer.size()) return std::nullopt; // inside a literal
  const qsizetype end = frameEnd();
  // Without a complete response nothing is consumed, and the caller tries again after the next
  // feed().
  if (end < 0 || end > m_buffer.size()) return std::nullopt;
  const QByteArrayView frame(m_buffer.constData() + m_start, end - m_start);
  // Moved before parse() runs, so a frame that makes it throw is not offered a second time. The
  // counters start from zero for the next response.
  m_start = end;
  m_textBytes = 0;
  m_literalBytes = 0;
  // The frame is only a view into m_buffer, so parsing must finish before feed() changes the
  // buffer.
  ImapResponse response = parse(frame, &m_lastSection);
  // Tells the receiver that the section data is incomplete, which the rewritten literal size no
  // longer shows. The mark is then cleared so that it does not reach the next response.
  if (m_cut && response.fetch) response.fetch->literalsCut = true;
  m_cut = false;
  return response;
}

} // namespace olvik
