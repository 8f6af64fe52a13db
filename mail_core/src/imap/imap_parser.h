#pragma once

#include "imap/imap_response.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace olvik {

// Incremental parser of the server's side of an IMAP connection. Bytes are fed
// as they arrive, split anywhere (inside a quoted string, a literal, a CRLF);
// next() hands out each response once all of it, literals included, is in.
// Malformed or oversized input throws ImapProtocolError, after which the parser
// must not be used again. Pure: no I/O, any thread, one owner.
class ImapParser {
public:
  static constexpr qsizetype kMaxLiteral = 256 * 1024 * 1024;
  static constexpr qsizetype kMaxResponseText = 16 * 1024 * 1024; // everything but literals
  // The literals of one response together, unless a command asks for less.
  static constexpr qsizetype kMaxResponseLiterals = kMaxLiteral;

  // What an over-budget literal keeps with ImapOverBudget::cut, at most.
  static constexpr qsizetype kCutLiteralKeep = 64 * 1024;

  // The most literal bytes one response may hold in all, from the next
  // literal on. With ImapOverBudget::fail a response over it is refused as
  // soon as its literal is announced, before its bytes arrive. With cut, a
  // literal that does not fit keeps its first bytes (up to kCutLiteralKeep,
  // within what the budget has left) and the rest is dropped as it arrives:
  // the response stays whole and is marked (ImapFetchData::literalsCut), and
  // what it holds never exceeds the budget.
  void setLiteralBudget(qsizetype bytes, ImapOverBudget overBudget = ImapOverBudget::fail) {
    m_literalBudget = bytes;
    m_overBudget = overBudget;
  }
  void resetLiteralBudget() { setLiteralBudget(kMaxResponseLiterals); }
  qsizetype literalBudget() const { return m_literalBudget; }

  void feed(QByteArrayView bytes);
  // The next complete response, or none until more bytes arrive.
  std::optional<ImapResponse> next();
  // Bytes fed but not yet handed out as a response.
  qsizetype pendingBytes() const { return m_buffer.size() - m_start; }

  // Parses one complete response (its final CRLF included).
  static ImapResponse parse(QByteArrayView response);

private:
  // lastSection, when given, holds the previous BODY[…] section name for reuse.
  static ImapResponse parse(QByteArrayView response, QByteArray *lastSection);
  // Where the current response ends, or -1 when more bytes are needed.
  qsizetype frameEnd();

  QByteArray m_buffer;
  qsizetype m_start = 0;        // first byte of the current response
  qsizetype m_scan = 0;         // where to look for the next line end
  qsizetype m_lineStart = 0;    // where the line being scanned starts (after a CRLF or a literal)
  qsizetype m_textBytes = 0;    // non-literal bytes of the current response so far
  qsizetype m_literalBytes = 0; // literal bytes the current response announced so far
  qsizetype m_literalBudget = kMaxResponseLiterals;
  ImapOverBudget m_overBudget = ImapOverBudget::fail;
  bool m_cut = false;     // the current response lost literal bytes
  qsizetype m_skipAt = 0; // where the dropped bytes of a cut literal would start
  qsizetype m_skip = 0;   // bytes of a cut literal still to drop
  QByteArray m_lastSection;
};

} // namespace olvik
