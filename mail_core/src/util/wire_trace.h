#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLoggingCategory>

namespace olvik {

// The debug trace of one mail connection in a logging category: "C: " lines
// for what the client sends, "S: " lines for what the server answers, each
// tagged with the connection's number. The client hands over its lines with
// secrets already replaced; what is received is split into lines here. An
// IMAP literal's content is skipped (its "{n}" stays, so its size shows), and
// in an IMAP FETCH response every quoted string shows only its size, since
// either may carry message text. Very long lines are cut. Whether it traces is
// fixed when it is made, so a literal can never be half-skipped because
// logging was switched on mid-stream. Event-loop thread only.
class WireTrace {
public:
  enum class Syntax { Imap, Smtp };
  static constexpr qsizetype kLongestLine = 2000; // bytes shown of one line

  WireTrace(const QLoggingCategory &category, Syntax syntax);

  bool isOn() const { return m_on; }
  // One line the client sent, as it may be shown (no CRLF needed).
  void sent(QByteArrayView line) const;
  // Bytes as they came from the server, in any chunks.
  void received(QByteArrayView bytes);
  // What happened to the connection ("connecting to …", "closed: …").
  void note(const QString &text) const;

private:
  void take(QByteArrayView bytes);
  void endOfLine();

  const QLoggingCategory &m_category;
  Syntax m_syntax;
  bool m_on;
  int m_connection = 0;
  QByteArray m_head;         // the first kLongestLine bytes of the line so far
  QByteArray m_tail;         // its last bytes, where a literal's "{n}" stands
  qsizetype m_lineBytes = 0; // the whole line's length so far
  qint64 m_literalLeft = 0;  // literal bytes still to skip
  bool m_inResponse = false; // the line continues a response after a literal
  bool m_inFetch = false;    // that response is a FETCH
};

} // namespace olvik
