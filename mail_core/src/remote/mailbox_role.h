#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <array>

namespace olvik {

// What role assignment needs to know of one listed IMAP folder.
struct ListedFolder {
  QString path;           // as the server names it (raw, for commands)
  QString name;           // the last path component, decoded for display
  QStringList attributes; // LIST attributes such as "\Sent", compared case-insensitively
};

// The role of a folder in a mailbox. The order of the values is also the order
// in which folders are listed. A plain value; any thread.
class MailboxRole {
public:
  enum Value : quint8 { inbox, sent, drafts, junk, trash, archive, other };
  static constexpr std::array<Value, 7> values{inbox, sent, drafts, junk, trash, archive, other};

  constexpr MailboxRole(Value value = other) : m_value(value) {}
  constexpr operator Value() const { return m_value; }

  QString wireName() const;

  // The role whose wire name is the text; `other` for anything else (also a null text).
  static MailboxRole parse(const QString &text);

  // One role per folder, in the given order: special-use attributes first, then
  // well-known folder names for roles no attribute claimed.
  static QList<MailboxRole> assign(const QList<ListedFolder> &folders, bool gmailExtensions);

private:
  Value m_value;
};

} // namespace olvik
