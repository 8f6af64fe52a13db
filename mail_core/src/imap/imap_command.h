#pragma once

#include "imap/imap_response.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace olvik {

// One client command as it goes on the wire, without its tag: protocol text we
// wrote ourselves plus strings from outside, each sent as a quoted string when
// that is safe and as a literal otherwise (RFC 3501 section 4.3), so CR, LF and
// quotes in outside text can never end or change the command. Pure value.
class ImapCommand {
public:
  struct Piece {
    QByteArray text;      // protocol text, or a literal's content
    bool literal = false; // sent as {n}/{n+} CRLF followed by text
    bool operator==(const Piece &) const = default;
  };

  explicit ImapCommand(QByteArrayView verb);

  // Our own protocol syntax (a verb, a blank, a parenthesis, a checked sequence set).
  ImapCommand &raw(QByteArrayView text);
  // A blank followed by an astring: a quoted string when every byte is printable
  // ASCII, a literal otherwise. NUL cannot be carried and throws std::invalid_argument.
  ImapCommand &string(QByteArrayView value);
  ImapCommand &string(const QString &value) { return string(QByteArrayView(value.toUtf8())); }
  // A blank followed by a literal, whatever the content (APPEND's message).
  ImapCommand &literal(QByteArray content);
  // A blank followed by search criteria written as text: atoms, numbers, sets and
  // parentheses pass as they are; each quoted string is unquoted and sent again
  // by string(). Throws std::invalid_argument for CR/LF/NUL outside a quoted string,
  // an unterminated quote or a literal in the text.
  ImapCommand &searchCriteria(QByteArrayView criteria);

  // The most literal bytes any one response to this command may carry, sized
  // by what the command asks for; none leaves the parser's own limit. A
  // response beyond it fails the connection, or with ImapOverBudget::cut keeps
  // the start of its literals only (see ImapParser::setLiteralBudget).
  ImapCommand &answerBudget(qsizetype literalBytes, ImapOverBudget overBudget = ImapOverBudget::fail) {
    m_answerBudget = literalBytes;
    m_overBudget = overBudget;
    return *this;
  }
  std::optional<qsizetype> answerBudget() const { return m_answerBudget; }
  ImapOverBudget overBudget() const { return m_overBudget; }

  const QList<Piece> &pieces() const { return m_pieces; }
  // The bytes of the whole command with literals written as {n+} (LITERAL+).
  QByteArray wireText(bool nonSynchronizingLiterals = true) const;
  bool operator==(const ImapCommand &) const = default;

private:
  ImapCommand &appendString(QByteArrayView value, bool leadingBlank);
  QList<Piece> m_pieces;
  std::optional<qsizetype> m_answerBudget;
  ImapOverBudget m_overBudget = ImapOverBudget::fail;
};

// A compact sequence set for these numbers ("1:3,7,9:10"), sorted, duplicates
// dropped. Throws std::invalid_argument for an empty list or a 0.
QByteArray imapSequenceSet(QList<quint32> numbers);
// Whether text is a sequence set as RFC 3501 section 9 defines it (numbers, "*", ":" and ",").
bool isImapSequenceSet(QByteArrayView text);
// Checks a FETCH item list written as text ("(UID FLAGS BODY.PEEK[1.2]<0.2048>)"):
// atoms and BODY/BODY.PEEK/BINARY sections whose part numbers are only digits and
// dots, optionally followed by HEADER, HEADER.FIELDS[.NOT] (names), TEXT or MIME, and
// a <origin.length> partial. Throws std::invalid_argument otherwise.
void checkImapFetchItems(QByteArrayView items);
// Whether a flag or keyword can be sent as it is ("\\Seen", "$Label1").
bool isImapFlag(QByteArrayView flag);

} // namespace olvik
