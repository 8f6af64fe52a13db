/*
 * Walks the running program through adding and removing a mailbox, then looks into its SQLite
 * cache from outside. The message in the inbox and the configuration server are set up before the
 * program starts, as both are what its first run finds. The account id read from the synchronised
 * message is the key to all that follows: the settings route and the row counts in mail.db, taken
 * once while the mail is cached and again after the program has quit.
 */
#include "e2e/autoconfig.h"
#include "fakes/fake_http_server.h"
#include "features/mail/presentation/list/message_list_model.h"
#include "integration/lib/features/mail/data/dovecot_mailbox.h"
#include "support/coro_test.h"
#include "support/host_program.h"
#include "support/test_servers.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

namespace olvik::test {
namespace {

// Rows of the mail cache that belong to the account, by table.
int cachedRows(const QString &databasePath, const char *table, const QString &accountId) {
  sqlite3 *db = nullptr;
  // Opened read-only, so a missing database is an error and is not created empty. SQLite may hand
  // out a handle even when opening fails, hence the close on this path too.
  if (sqlite3_open_v2(databasePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return -1;
  }
  // A table name cannot be a bound parameter, so it is joined into the SQL text and has to be a
  // literal of the test; the account id is bound.
  const std::string sql = std::string("SELECT COUNT(*) FROM ") + table + " WHERE account_id = ?1";
  sqlite3_stmt *statement = nullptr;
  // Stays -1 when the query cannot be prepared or gives no row, for example when the table does
  // not exist: a check for 0 rows then fails instead of passing.
  int count = -1;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
    const QByteArray id = accountId.toUtf8();
    sqlite3_bind_text(statement, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(statement) == SQLITE_ROW) count = sqlite3_column_int(statement, 0);
  }
  // Finalized before the close, which would refuse with SQLITE_BUSY while a statement is open.
  // After a failed prepare the statement is null and this does nothing.
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return count;
}

// A new user's first run: from the welcome page to a synchronised inbox through
// the add-account page (settings discovered from the domain's configuration
// file, both servers' logins proved), then back to the welcome page when the
// account is removed, with its cached mail gone.
TEST(EndToEndAccounts, addsACustomMailboxFromAnEmptyProfileAndRemovesIt) {
  const TestServers &servers = TestServers::get();
  const QString user = TestServers::uniqueUser(QStringLiteral("e2e-add"));
  {
    const std::unique_ptr<ImapClient> other = otherImapClient(user);
    await(other->append(QStringLiteral("INBOX"), plainMessage(1)));
    await(other->closeQuietly());
  }
  ScriptedHttpServer autoconfig;
  HostProgram program;
  serveAutoconfig(autoconfig, program);
  ASSERT_TRUE(program.start()) << program.errors().toStdString();
  ASSERT_EQ(program.eval(QStringLiteral("Router.location")).toString(), QStringLiteral("/welcome"));

  ASSERT_TRUE(program.click(QStringLiteral("providerCard-custom")));
  ASSERT_TRUE(program.waitFor(QStringLiteral("driver.find('emailField') !== null && driver.find('emailField').visible"),
                              10'000));
  ASSERT_TRUE(program.click(QStringLiteral("emailField")));
  // Typed in capitals, while the settings page is later expected to give the address in lower
  // case: together they check that the program normalises it.
  ASSERT_TRUE(program.typeText(user.toUpper()));
  ASSERT_TRUE(program.click(QStringLiteral("passwordField")));
  ASSERT_TRUE(program.typeText(servers.sharedPassword));
  ASSERT_TRUE(program.click(QStringLiteral("connectButton")));
  // Either the inbox or the form's error, whichever comes first.
  program.waitFor(QStringLiteral("Router.location === '/inbox' || driver.find('addAccount').errorText !== ''"), 30'000);
  EXPECT_EQ(autoconfig.callCount("GET", "/mail/config-v1.1.xml"), 1);
  ASSERT_EQ(program.eval(QStringLiteral("Router.location")).toString(), QStringLiteral("/inbox"))
      << program.eval(QStringLiteral("driver.find('addAccount') && driver.find('addAccount').errorText"))
             .toString()
             .toStdString();
  EXPECT_TRUE(program.waitFor(QStringLiteral("MailLists.inboxMessages('', '').count === 1"), 30'000));

  // %1 becomes the role's number, which data() takes. With a count other than 1 the script gives
  // an empty string, and the check below stops the test.
  const QJsonValue stored = program.eval(QStringLiteral("(function() { const m = MailLists.inboxMessages('', ''); "
                                                        "return m.count === 1 ? m.data(m.index(0, 0), %1) : ''; })()")
                                             .arg(int(MessageListModel::AccountIdRole)));
  const QString accountId = stored.toString();
  ASSERT_FALSE(accountId.isEmpty()) << "the synchronised message names its account";
  const QString database = program.dataDir() + QStringLiteral("/mail.db");
  // Proves that the path, the table and the id find real rows; without it the 0 expected after the
  // removal would show nothing.
  EXPECT_GT(cachedRows(database, "messages", accountId), 0);

  // Only an account's notification leads to its settings page yet, hence the route.
  program.eval(QStringLiteral("Router.push(AppRoutesForQml.accountSettings(%1))").arg(quoted(accountId)));
  ASSERT_TRUE(program.waitFor(QStringLiteral("driver.find('accountSettings') !== null && "
                                             "driver.find('accountSettings').email === %1")
                                  .arg(quoted(user.toLower())),
                              10'000));
  ASSERT_FALSE(program.input({{"op", "click"}, {"buttonText", "Удалить ящик из Olvik"}}).isUndefined());
  ASSERT_TRUE(program.waitFor(QStringLiteral("driver.find('removalDialog').opened"), 15'000));
  ASSERT_FALSE(program.input({{"op", "click"}, {"buttonText", "Удалить"}}).isUndefined());
  ASSERT_TRUE(program.waitFor(QStringLiteral("Router.location === '/welcome'"), 30'000));
  EXPECT_EQ(program.quit(), 0) << program.errors().toStdString();

  EXPECT_EQ(cachedRows(database, "messages", accountId), 0);
  EXPECT_EQ(cachedRows(database, "mailboxes", accountId), 0);
}

} // namespace
} // namespace olvik::test
