/*
 * Turns both directions of a mail connection into debug lines with control bytes escaped. Received
 * chunks pass through a small state machine: received() either skips literal bytes or feeds line
 * fragments to take(), which keeps only a line's head and tail, and endOfLine() prints the line
 * and works out from it how many of the following bytes to skip. An unfinished line prints
 * nothing; its state waits in the members for the next chunk.
 */
#include "util/wire_trace.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace olvik {

namespace {

// Must hold the longest ending literalAtEnd() accepts plus a CR: two braces, 12 digits, "+" and CR
// make 16 bytes.
constexpr qsizetype kTailBytes = 32;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The size of the literal announced at the end of a line ("… {123}", "~{5}",
// "{7+}"), or -1 when the line ends otherwise.
qint64 literalAtEnd(QByteArrayView line) {
  if (!line.endsWith('}')) return -1;
  const qsizetype open = line.lastIndexOf('{');
  if (open < 0) return -1;
  QByteArrayView digits = line.sliced(open + 1, line.size() - open - 2);
  if (digits.endsWith('+')) digits.chop(1);
  // Twelve digits fit a qint64, so the conversion below cannot overflow.
  if (digits.isEmpty() || digits.size() > 12 || !std::all_of(digits.begin(), digits.end(), isDigit)) return -1;
  return digits.toLongLong();
}

// "* 12 FETCH (…": a response whose strings may hold message text.
bool startsFetch(QByteArrayView line) {
  if (!line.startsWith("* ")) return false;
  qsizetype i = 2;
  while (i < line.size() && isDigit(line[i])) ++i;
  if (i == 2) return false;
  const QByteArrayView rest = line.sliced(i);
  if (!rest.startsWith(" ") || rest.size() < 6 ||
      QByteArrayView(rest.sliced(1, 5)).compare("FETCH", Qt::CaseInsensitive) != 0)
    return false;
  // The word must end here, so "* 12 FETCHED" does not count as a FETCH.
  return rest.size() == 6 || rest[6] == ' ' || rest[6] == '(';
}

// Every quoted string replaced by its size; one cut off at the end counts up to the cut.
QByteArray withoutQuotedText(QByteArrayView line) {
  QByteArray out;
  out.reserve(line.size());
  qsizetype i = 0;
  while (i < line.size()) {
    if (line[i] != '"') {
      out.append(line[i++]);
      continue;
    }
    qsizetype size = 0;
    ++i;
    while (i < line.size() && line[i] != '"') {
      // An escaped pair counts as one byte: the quoted text a\"b has size 3.
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      ++i;
      ++size;
    }
    ++i; // the closing quote
    out.append("\"<").append(QByteArray::number(size)).append(" bytes>\"");
  }
  return out;
}

// Control bytes written as \xNN, so a line can never forge another.
QString printable(QByteArrayView bytes) {
  QByteArray out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass unescaped, which keeps UTF-8 text readable.
    if (u < 0x20 || u == 0x7f) {
      out.append("\\x").append(QByteArray::number(u, 16).rightJustified(2, '0'));
    } else {
      out.append(c);
    }
  }
  return QString::fromUtf8(out);
}

int nextConnectionNumber() {
  static std::atomic<int> last{0};
  return ++last;
}

} // namespace

WireTrace::WireTrace(const QLoggingCategory &category, Syntax syntax)
    : m_category(category), m_syntax(syntax), m_on(category.isDebugEnabled()) {
  if (m_on) m_connection = nextConnectionNumber();
}

void WireTrace::sent(QByteArrayView line) const {
  if (!m_on) return;
  while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
  qCDebug(m_category).noquote() << QStringLiteral("[%1] C: %2").arg(QString::number(m_connection), printable(line));
}

void WireTrace::note(const QString &text) const {
  if (!m_on) return;
  qCDebug(m_category).noquote() << QStringLiteral("[%1] %2").arg(QString::number(m_connection),
                                                                 printable(text.toUtf8()));
}

void WireTrace::received(QByteArrayView bytes) {
  if (!m_on) return;
  qsizetype pos = 0;
  const qsizetype n = bytes.size();
  while (pos < n) {
    if (m_literalLeft > 0) {
      // A literal may span chunks: with 10 bytes left and a chunk of 4, all 4 are skipped and 6
      // remain for the next call.
      const qsizetype skip = qsizetype(std::min<qint64>(m_literalLeft, n - pos));
      pos += skip;
      m_literalLeft -= skip;
      continue;
    }
    const void *found = std::memchr(bytes.data() + pos, '\n', size_t(n - pos));
    const qsizetype end = found ? static_cast<const char *>(found) - bytes.data() : n;
    take(bytes.sliced(pos, end - pos));
    if (!found) break;
    pos = end + 1;
    endOfLine();
  }
}

void WireTrace::take(QByteArrayView bytes) {
  m_lineBytes += bytes.size();
  if (m_head.size() < kLongestLine) m_head.append(bytes.first(std::min(bytes.size(), kLongestLine - m_head.size())));
  m_tail.append(bytes.last(std::min(bytes.size(), kTailBytes)));
  if (m_tail.size() > kTailBytes) m_tail.remove(0, m_tail.size() - kTailBytes);
}

void WireTrace::endOfLine() {
  // Must be worked out before the exchanges below empty the members.
  const bool cut = m_lineBytes > m_head.size();
  QByteArray line = std::exchange(m_head, {});
  QByteArray tail = std::exchange(m_tail, {});
  qsizetype lineBytes = std::exchange(m_lineBytes, 0);
  if (!cut && line.endsWith('\r')) line.chop(1);
  if (tail.endsWith('\r')) {
    tail.chop(1);
    --lineBytes;
  }

  // Read from the tail because a cut head no longer holds the end of the line.
  const qint64 literal = m_syntax == Syntax::Imap ? literalAtEnd(tail) : -1;
  // A line that follows a literal belongs to the same response, so the verdict of the response's
  // first line stands. After "* 1 FETCH (BODY[] {5}" the rest of that response still has its
  // quoted strings hidden.
  if (!m_inResponse) m_inFetch = m_syntax == Syntax::Imap && startsFetch(line);
  QString shown = printable(m_inFetch ? withoutQuotedText(line) : line);
  if (cut) shown += QStringLiteral(" … (%1 bytes)").arg(lineBytes);
  qCDebug(m_category).noquote() << QStringLiteral("[%1] S: %2").arg(QString::number(m_connection), shown);
  m_literalLeft = std::max<qint64>(literal, 0);
  // "{0}" leaves nothing to skip, yet the response goes on, so zero counts here while -1 does not.
  m_inResponse = literal >= 0;
}

} // namespace olvik
