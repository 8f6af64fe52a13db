/*
 * Checks how MailboxRole turns text into a role: single wire names through parse, and whole folder
 * lists through assign. The assign cases are rows of one table, each giving a folder list, a Gmail
 * switch and the roles expected at the same positions. Folders reach assign together because one
 * folder's role can depend on the others in the list.
 */
#include "remote/mailbox_role.h"

#include "support/param_name.h"

#include <gtest/gtest.h>

namespace olvik {
namespace {

ListedFolder folder(QString path, QStringList attributes = {}) {
  // Taken before path is moved into the result, since a moved-from QString can't be relied on. It
  // is the part after the last slash, so "INBOX/Отправленные" gives "Отправленные", and a path
  // without a slash is its own name.
  const QString name = path.section(u'/', -1);
  return ListedFolder{std::move(path), name, std::move(attributes)};
}

TEST(MailboxRoleTest, parsesWireNamesAndFallsBackToOther) {
  for (const MailboxRole::Value value : MailboxRole::values)
    EXPECT_EQ(MailboxRole::parse(MailboxRole(value).wireName()), value);
  // Wire names match by exact case, unlike folder attributes, which assign accepts in any case.
  EXPECT_EQ(MailboxRole::parse(QStringLiteral("Inbox")), MailboxRole::other);
  EXPECT_EQ(MailboxRole::parse(QString()), MailboxRole::other);
  EXPECT_EQ(MailboxRole::parse(QStringLiteral("bogus")), MailboxRole::other);
}

TEST(MailboxRoleTest, valuesAreInFolderOrder) {
  EXPECT_LT(MailboxRole(MailboxRole::inbox), MailboxRole(MailboxRole::sent));
  EXPECT_LT(MailboxRole(MailboxRole::archive), MailboxRole(MailboxRole::other));
}

struct AssignRow {
  const char *name;
  QList<ListedFolder> folders;
  bool gmail;
  QList<MailboxRole> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AssignRow. Without it a failing row would be printed as raw bytes.
void PrintTo(const AssignRow &row, std::ostream *os) { *os << row.name; }

class MailboxRoleAssignTest : public ::testing::TestWithParam<AssignRow> {};

TEST_P(MailboxRoleAssignTest, assignsRoles) {
  const AssignRow &row = GetParam();
  EXPECT_EQ(MailboxRole::assign(row.folders, row.gmail), row.expected);
}

using R = MailboxRole;

// Expected roles pair with folders by index, so both lists in a row must stay equally long. An
// attribute beats a name: "Spam" alone before "Junk" gets junk, but next to a "Bulk" marked \Junk
// it falls to other. Names give a role to one folder only, while two folders both marked \Trash
// keep it. \All means archive just when the Gmail flag is true, and then a folder named "Archive"
// becomes other.
INSTANTIATE_TEST_SUITE_P(
    Table, MailboxRoleAssignTest,
    ::testing::Values(
        AssignRow{"specialUse",
                  {folder("INBOX"), folder("Sent", {"\\Sent"}), folder("Drafts", {"\\Drafts"}),
                   folder("Junk", {"\\Junk"}), folder("Trash", {"\\Trash"}), folder("Archive", {"\\Archive"}),
                   folder("Work")},
                  false,
                  {R::inbox, R::sent, R::drafts, R::junk, R::trash, R::archive, R::other}},
        AssignRow{"inboxByAttributeOrPathInAnyCase",
                  {folder("inbox"), folder("Входящие", {"\\Inbox"})},
                  false,
                  {R::inbox, R::inbox}},
        AssignRow{"attributesCaseInsensitive", {folder("X", {"\\sent"})}, false, {R::sent}},
        AssignRow{"firstNamedWinsSecondIsOther", {folder("Spam"), folder("Junk")}, false, {R::junk, R::other}},
        AssignRow{
            "attributeTakesRoleBeforeNames", {folder("Spam"), folder("Bulk", {"\\Junk"})}, false, {R::other, R::junk}},
        AssignRow{"twoFoldersWithTheSameAttributeKeepIt",
                  {folder("A", {"\\Trash"}), folder("B", {"\\Trash"})},
                  false,
                  {R::trash, R::trash}},
        AssignRow{
            "russianNamesTrimmedLowerCasedLastComponent",
            {folder("INBOX/Отправленные"), folder(" Черновики "), folder("Спам"), folder("Удалённые"), folder("Архив")},
            false,
            {R::sent, R::drafts, R::junk, R::trash, R::archive}},
        AssignRow{"allIsArchiveOnlyOnGmail",
                  {folder("[Gmail]/All Mail", {"\\HasNoChildren", "\\All"}), folder("Archive")},
                  true,
                  {R::archive, R::other}},
        AssignRow{
            "allIgnoredElsewhere", {folder("All Mail", {"\\All"}), folder("Archive")}, false, {R::other, R::archive}},
        AssignRow{"unknownNames", {folder("Sent Stuff"), folder("Bin")}, false, {R::other, R::trash}}),
    test::byRowName);

} // namespace
} // namespace olvik
