/*
 * Decides which role each listed folder plays, and converts roles to and from their wire names.
 * The assignment runs over the folders twice: the first pass reads the server's attributes and
 * marks the roles they claim, the second gives the remaining folders a role by display name if it
 * is still free. An attribute therefore beats a name wherever the two folders stand in the list.
 */
#include "remote/mailbox_role.h"

#include <optional>

namespace olvik {

namespace {

// Indexed by MailboxRole::Value, so a new or moved role must change here at the same position.
constexpr std::array<const char16_t *, 7> kWireNames{u"inbox", u"sent",    u"drafts", u"junk",
                                                     u"trash", u"archive", u"other"};

bool hasAttribute(const QStringList &attributes, QStringView name) {
  for (const QString &attribute : attributes)
    if (attribute.compare(name, Qt::CaseInsensitive) == 0) return true;
  return false;
}

// The first match wins, so the order of the checks matters: a folder at path "inbox" stays the
// inbox even with \Sent, and one with both \Junk and \Trash becomes junk.
std::optional<MailboxRole> roleFromAttributes(const ListedFolder &folder, bool gmailExtensions) {
  if (hasAttribute(folder.attributes, u"\\Inbox") || folder.path.toUpper() == u"INBOX") return MailboxRole::inbox;
  static const std::array<std::pair<const char16_t *, MailboxRole::Value>, 5> kSpecialUse{{
      {u"\\Sent", MailboxRole::sent},
      {u"\\Drafts", MailboxRole::drafts},
      {u"\\Junk", MailboxRole::junk},
      {u"\\Trash", MailboxRole::trash},
      {u"\\Archive", MailboxRole::archive},
  }};
  for (const auto &[attribute, role] : kSpecialUse)
    if (hasAttribute(folder.attributes, QStringView(attribute))) return role;
  // Gmail keeps every message in "All Mail"; archiving there is removing the Inbox label.
  if (gmailExtensions && hasAttribute(folder.attributes, u"\\All")) return MailboxRole::archive;
  return std::nullopt;
}

struct NamedRole {
  MailboxRole::Value role;
  std::initializer_list<const char16_t *> names;
};

const std::array<NamedRole, 5> &nameTable() {
  static const std::array<NamedRole, 5> table{{
      {MailboxRole::sent, {u"sent", u"sent items", u"sent messages", u"sent mail", u"отправленные"}},
      {MailboxRole::drafts, {u"drafts", u"draft", u"черновики"}},
      {MailboxRole::junk, {u"spam", u"junk", u"junk e-mail", u"junk email", u"bulk mail", u"спам"}},
      {MailboxRole::trash,
       {u"trash", u"deleted", u"deleted items", u"deleted messages", u"bin", u"корзина", u"удаленные", u"удалённые"}},
      {MailboxRole::archive, {u"archive", u"archives", u"архив"}},
  }};
  return table;
}

// The whole name must match after trimming and lowering: " Sent Items " gives sent, "Sent 2020"
// gives none.
std::optional<MailboxRole> roleFromName(const QString &name) {
  const QString key = name.trimmed().toLower();
  for (const NamedRole &entry : nameTable())
    for (const char16_t *candidate : entry.names)
      if (key == QStringView(candidate)) return entry.role;
  return std::nullopt;
}

} // namespace

QString MailboxRole::wireName() const { return QString::fromUtf16(kWireNames[m_value]); }

MailboxRole MailboxRole::parse(const QString &text) {
  for (const Value value : values)
    if (text == QStringView(kWireNames[value])) return value;
  return other;
}

// For example, "Sent" without attributes followed by "Outgoing" with \Sent gives other, then sent.
QList<MailboxRole> MailboxRole::assign(const QList<ListedFolder> &folders, bool gmailExtensions) {
  QList<std::optional<MailboxRole>> fromAttributes;
  fromAttributes.reserve(folders.size());
  std::array<bool, values.size()> taken{};
  for (const ListedFolder &folder : folders) {
    const std::optional<MailboxRole> role = roleFromAttributes(folder, gmailExtensions);
    // Attributes are not limited to one folder per role: two folders with \Sent both become sent.
    if (role) taken[*role] = true;
    fromAttributes.append(role);
  }

  QList<MailboxRole> roles;
  roles.reserve(folders.size());
  for (qsizetype i = 0; i < folders.size(); ++i) {
    if (fromAttributes[i]) {
      roles.append(*fromAttributes[i]);
      continue;
    }
    const std::optional<MailboxRole> byName = roleFromName(folders[i].name);
    if (byName && !taken[*byName]) {
      // Among folders matched by name the first takes the role, and later ones become other.
      taken[*byName] = true;
      roles.append(*byName);
    } else {
      roles.append(other);
    }
  }
  return roles;
}

} // namespace olvik
