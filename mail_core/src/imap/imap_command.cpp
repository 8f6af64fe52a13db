/*
 * Builds IMAP client commands as a list of pieces and checks the parts that arrive as ready-made
 * text. The methods that add to a command either pass text to raw(), which extends the last text
 * piece, or append a literal piece; wireText() then joins the pieces in order. searchCriteria()
 * takes its quoted strings apart and sends each through appendString(), the same path string()
 * takes. The free functions share no state with the class: one writes a sequence set, the others
 * check sequence sets, FETCH items and flags. Bad input ends in refuse() or in a false result.
 */
#include "imap/imap_command.h"

#include "imap/imap_atom.h"

#include <QRegularExpression>

#include <algorithm>
#include <stdexcept>

namespace olvik {

namespace {

// Nothing is rolled back on a throw: searchCriteria() may already have added pieces by then, so a
// command whose building threw must not be sent.
[[noreturn]] void refuse(const char *what) {
  throw std::invalid_argument(std::string("Недопустимый аргумент команды IMAP: ") + what);
}

// Printable ASCII only: such a string may travel as a quoted string.
bool quotable(QByteArrayView value) {
  // A longer value goes out as a literal even when all of it is printable.
  if (value.size() > 1000) return false;
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7f) return false;
  }
  return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

ImapCommand::ImapCommand(QByteArrayView verb) { raw(verb); }

ImapCommand &ImapCommand::raw(QByteArrayView text) {
  // The whole text is checked before any of it is added. Literal content does not pass through
  // here, which is why it may hold CR and LF.
  for (const char c : text)
    if (c == '\r' || c == '\n' || c == '\0') refuse("управляющий символ");
  // Text joins a preceding text piece, so SELECT followed by string("INBOX") is one piece. After a
  // literal a new piece must start, because the literal's announced size counts its own content
  // only.
  if (!m_pieces.isEmpty() && !m_pieces.last().literal) {
    m_pieces.last().text.append(text);
  } else {
    m_pieces.append(Piece{text.toByteArray(), false});
  }
  return *this;
}

ImapCommand &ImapCommand::string(QByteArrayView value) { return appendString(value, true); }

ImapCommand &ImapCommand::appendString(QByteArrayView value, bool leadingBlank) {
  // This comes before the choice of form, since quotable() would merely turn a value with NUL into
  // a literal.
  if (value.contains('\0')) refuse("нулевой байт");
  if (!quotable(value)) {
    if (leadingBlank) raw(" ");
    m_pieces.append(Piece{value.toByteArray(), true});
    return *this;
  }
  QByteArray quoted;
  // The three extra bytes are the blank and the two quotes; escapes may make the array grow
  // further.
  quoted.reserve(value.size() + 3);
  if (leadingBlank) quoted.append(' ');
  quoted.append('"');
  for (const char c : value) {
    // The value a"b becomes "a\"b", so a quote inside it does not end the string.
    if (c == '"' || c == '\\') quoted.append('\\');
    quoted.append(c);
  }
  quoted.append('"');
  return raw(quoted);
}

ImapCommand &ImapCommand::literal(QByteArray content) {
  raw(" ");
  m_pieces.append(Piece{std::move(content), true});
  return *this;
}

// Text outside quotes gathers in plain and is flushed through raw() when a quoted string starts or
// the input ends. SUBJECT "hi" SEEN goes out as " SUBJECT", then " \"hi\"" from appendString(),
// then " SEEN".
ImapCommand &ImapCommand::searchCriteria(QByteArrayView criteria) {
  QByteArray plain(" ");
  qsizetype i = 0;
  while (i < criteria.size()) {
    const char c = criteria[i];
    if (c == '\r' || c == '\n' || c == '\0') refuse("управляющий символ в условиях поиска");
    // A literal header inside the text would make the server take the bytes after it as data, so
    // literals come only from appendString(), which counts them.
    if (c == '{') refuse("литерал в условиях поиска");
    if (c != '"') {
      const auto u = static_cast<unsigned char>(c);
      // Non-ASCII text is accepted inside quotes only, where it can be sent as a literal.
      if (u >= 0x80 || u < 0x20) refuse("байт вне ASCII вне кавычек в условиях поиска");
      plain.append(c);
      ++i;
      continue;
    }
    QByteArray value;
    bool closed = false;
    ++i;
    while (i < criteria.size()) {
      const char q = criteria[i++];
      if (q == '"') {
        closed = true;
        break;
      }
      // The escaped byte is taken as it is, so \" does not close the string; appendString()
      // escapes it anew if the value is quoted again.
      if (q == '\\' && i < criteria.size()) {
        value.append(criteria[i++]);
        continue;
      }
      value.append(q);
    }
    if (!closed) refuse("незакрытая кавычка в условиях поиска");
    // The blank before the quote is handed over to appendString(), which writes it ahead of either
    // form. After "(" there is none, and none is added.
    const bool blank = plain.endsWith(' ');
    if (blank) plain.chop(1);
    if (!plain.isEmpty()) raw(plain);
    plain.clear();
    appendString(value, blank);
  }
  if (!plain.isEmpty()) raw(plain);
  return *this;
}

QByteArray ImapCommand::wireText(bool nonSynchronizingLiterals) const {
  QByteArray out;
  for (const Piece &piece : m_pieces) {
    if (!piece.literal) {
      out.append(piece.text);
      continue;
    }
    // The size is in bytes, not characters: two Cyrillic letters in UTF-8 give {4+}.
    out.append('{').append(QByteArray::number(piece.text.size()));
    // Without the '+' the server must first answer each literal header with a continuation, so the
    // sender has to pause there.
    if (nonSynchronizingLiterals) out.append('+');
    out.append("}\r\n").append(piece.text);
  }
  return out;
}

QByteArray imapSequenceSet(QList<quint32> numbers) {
  if (numbers.isEmpty()) refuse("пустой набор номеров");
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  // After sorting, a 0 can only stand first.
  if (numbers.first() == 0) refuse("номер 0");
  QByteArray out;
  qsizetype i = 0;
  // Each turn writes one run of consecutive numbers: for 1,2,3,7 the index j stops at 2, giving
  // "1:3", and the next turn starts at i = 3 and adds ",7".
  while (i < numbers.size()) {
    qsizetype j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    if (!out.isEmpty()) out.append(',');
    out.append(QByteArray::number(numbers[i]));
    if (j > i) out.append(':').append(QByteArray::number(numbers[j]));
    i = j + 1;
  }
  return out;
}

bool isImapSequenceSet(QByteArrayView text) {
  // seq-number: nz-number / "*"; seq-range: seq-number ":" seq-number; joined by ",".
  if (text.isEmpty()) return false;
  qsizetype i = 0;
  auto number = [&]() -> bool {
    if (i < text.size() && text[i] == '*') {
      ++i;
      return true;
    }
    // Refusing a leading '0' rules out both the number 0 and forms such as "01".
    if (i >= text.size() || !isDigit(text[i]) || text[i] == '0') return false;
    qsizetype start = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    return QByteArrayView(text.data() + start, i - start).toULongLong() <= 0xffffffffULL;
  };
  while (true) {
    if (!number()) return false;
    if (i < text.size() && text[i] == ':') {
      ++i;
      if (!number()) return false;
    }
    // Success is possible only right after a number or range, so "1:3," fails: number() finds
    // nothing behind the comma.
    if (i == text.size()) return true;
    if (text[i] != ',') return false;
    ++i;
  }
}

void checkImapFetchItems(QByteArrayView items) {
  // A section spec: part numbers of digits and dots, then an optional text part.
  static const QString textPart =
      QStringLiteral(R"((?:HEADER\.FIELDS(?:\.NOT)? \([!#-'*-9;-~]+(?: [!#-'*-9;-~]+)*\)|HEADER|TEXT|MIME))");
  // Built once; arg() fills both %1 places. "1.2.TEXT" matches the first branch, "TEXT" the
  // second, and the empty section of BODY[] passes because the group is optional.
  static const QRegularExpression section(QStringLiteral("^(?:[0-9]+(?:\\.[0-9]+)*(?:\\.%1)?|%1)?$").arg(textPart),
                                          QRegularExpression::CaseInsensitiveOption);
  qsizetype i = 0;
  const qsizetype n = items.size();
  int depth = 0;
  bool any = false;
  while (i < n) {
    const char c = items[i];
    if (c == ' ') {
      ++i;
      continue;
    }
    if (c == '(') {
      if (++depth > 1) refuse("вложенный список элементов FETCH");
      ++i;
      continue;
    }
    if (c == ')') {
      if (--depth < 0) refuse("лишняя ')' в элементах FETCH");
      ++i;
      continue;
    }
    const qsizetype start = i;
    while (i < n && isImapAtomChar(items[i]) && items[i] != '[') ++i;
    if (i == start) refuse("недопустимый символ в элементах FETCH");
    const QByteArray name = items.sliced(start, i - start).toByteArray().toUpper();
    any = true;
    if (i < n && items[i] == '[') {
      if (name != "BODY" && name != "BODY.PEEK" && name != "BINARY" && name != "BINARY.PEEK" && name != "BINARY.SIZE")
        refuse("раздел у элемента, который его не принимает");
      const qsizetype close = items.indexOf(']', i);
      if (close < 0) refuse("незакрытый раздел");
      const QByteArrayView spec = items.sliced(i + 1, close - i - 1);
      if (!section.match(QString::fromLatin1(spec)).hasMatch()) refuse("номер раздела не из цифр и точек");
      i = close + 1;
      if (i < n && items[i] == '<') {
        const qsizetype end = items.indexOf('>', i);
        if (end < 0) refuse("незакрытая '<'");
        const QByteArrayView partial = items.sliced(i + 1, end - i - 1);
        const qsizetype dot = partial.indexOf('.');
        // "0.2048" splits into origin 0 and length 2048; without a dot the whole text is the
        // origin and no length is required.
        const QByteArrayView origin = dot < 0 ? partial : partial.first(dot);
        const QByteArrayView length = dot < 0 ? QByteArrayView() : partial.sliced(dot + 1);
        auto allDigits = [](QByteArrayView v) {
          return !v.isEmpty() && v.size() <= 10 && std::all_of(v.begin(), v.end(), isDigit);
        };
        if (!allDigits(origin) || (dot >= 0 && !allDigits(length))) refuse("недопустимая часть <начало.длина>");
        i = end + 1;
      }
    }
    // An item must be followed by a blank, a ')' or the end, so two items cannot run together.
    if (i < n && items[i] != ' ' && items[i] != ')') refuse("недопустимый символ в элементах FETCH");
  }
  if (depth != 0) refuse("незакрытый список элементов FETCH");
  // Parentheses alone do not count as an item, so "()" is refused too.
  if (!any) refuse("пустой список элементов FETCH");
}

bool isImapFlag(QByteArrayView flag) {
  QByteArrayView rest = flag;
  if (rest.startsWith('\\')) rest = rest.sliced(1);
  // A lone backslash is no flag.
  if (rest.isEmpty()) return false;
  return std::all_of(rest.begin(), rest.end(), isImapAtomChar);
}

} // namespace olvik
