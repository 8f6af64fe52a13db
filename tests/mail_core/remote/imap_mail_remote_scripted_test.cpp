/*
 * Drives ImapMailRemote and ImapMailboxSession through a real ImapClient connected to a scripted
 * server, checking both the results and the commands the server received. Connected ties server,
 * socket and client together, and a handler plays the server: for each command it sends untagged
 * lines and then the tagged reply that ends the command. The gmail handler is a shared script that
 * several tests wrap, answering a few commands themselves and passing the rest on. The last two
 * tests open a mailbox session directly and cover polling, closing and a lost connection.
 */
#include "fakes/scripted_imap_server.h"
#include "imap/imap_error.h"
#include "imap/imap_mailbox_session.h"
#include "remote/imap_mail_remote.h"
#include "support/coro_test.h"

#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace olvik {
namespace {

using test::ScriptedImapServer;

// An IMAP literal is a byte count in braces, a line break and then exactly that many raw bytes.
// The count comes from the encoded bytes, not from characters, so Cyrillic content is announced
// correctly.
QByteArray literal(const QByteArray &content) { return "{" + QByteArray::number(content.size()) + "}\r\n" + content; }

// A Gmail-like server: special-use folders with \All, X-GM-RAW, labels and thread ids.
void gmail(ScriptedImapServer::Session &s, const QByteArray &tag, const QByteArray &command) {
  // The listing mixes the cases the folder test needs: a \Noselect parent, special-use folders, a
  // plain one that happens to be called Archive, and a name in modified UTF-7.
  if (command.startsWith("LIST")) {
    s.send(R"(* LIST (\HasNoChildren) "/" "INBOX")");
    s.send(R"(* LIST (\HasChildren \Noselect) "/" "[Gmail]")");
    s.send(R"(* LIST (\All \HasNoChildren) "/" "[Gmail]/All Mail")");
    s.send(R"(* LIST (\HasNoChildren \Sent) "/" "[Gmail]/Sent Mail")");
    s.send(R"(* LIST (\HasNoChildren \Junk) "/" "[Gmail]/Spam")");
    s.send(R"(* LIST (\HasNoChildren \Trash) "/" "[Gmail]/Bin")");
    s.send(R"(* LIST (\HasNoChildren) "/" "Archive")");
    s.send(R"(* LIST (\HasNoChildren) "/" "&BBoEPgRABDcEOAQ9BDA-")");
    s.send(tag + " OK LIST done");
  } else if (command.startsWith("SELECT")) {
    // Every folder gives the same figures, whichever one is selected.
    s.send("* 2 EXISTS");
    s.send("* OK [UIDVALIDITY 7] v");
    s.send("* OK [UIDNEXT 3] n");
    s.send(tag + " OK [READ-WRITE] selected");
  } else if (command.startsWith("UID SEARCH")) {
    // The result does not depend on the query; tests that care about the query read the recorded
    // command.
    s.send("* SEARCH 3 7");
    s.send(tag + " OK SEARCH done");
  } else if (command.startsWith("UID FETCH 1:2 (UID FLAGS")) {
    // The range 1:2 is matched literally, so the remote has to sort and join UIDs asked for as {2,
    // 1}. The header block ends with its blank line, which belongs to the literal.
    const QByteArray headers = "List-Id: <news.shop.example>\r\nPrecedence: bulk\r\n\r\n";
    // The doubled escaping leaves "\\Inbox" on the wire, which is IMAP's quoted form of \Inbox.
    s.send("* 1 FETCH (UID 1 FLAGS (\\Seen) INTERNALDATE \"06-Dec-2024 12:00:00 +0000\" RFC822.SIZE 1200 "
           "X-GM-LABELS (\"\\\\Inbox\" \"&BB8EPgQ6BEMEPwQ6BDg-\") X-GM-THRID 1785000000000000001 "
           "ENVELOPE (\"Fri, 06 Dec 2024 12:00:00 +0000\" \"Sale\" ((\"Shop\" NIL \"news\" \"shop.example\")) "
           "((\"Shop\" NIL \"news\" \"shop.example\")) ((\"Shop\" NIL \"news\" \"shop.example\")) "
           "((NIL NIL \"anna\" \"gmail.com\")) NIL NIL NIL \"<m1@shop.example>\") "
           "BODYSTRUCTURE (\"TEXT\" \"PLAIN\" (\"CHARSET\" \"UTF-8\") NIL NIL \"7BIT\" 40 2 NIL NIL NIL NIL) "
           "BODY[HEADER.FIELDS (LIST-ID PRECEDENCE)] " +
           literal(headers) + ")");
    // This envelope has no date and the body is HTML only, so the summary must take its date from
    // INTERNALDATE and its preview from markup.
    s.send("* 2 FETCH (UID 2 FLAGS () INTERNALDATE \"07-Dec-2024 08:00:00 +0000\" RFC822.SIZE 30000 "
           "X-GM-LABELS () X-GM-THRID 1785000000000000002 "
           "ENVELOPE (NIL \"Styled\" ((NIL NIL \"promo\" \"shop.example\")) NIL NIL NIL NIL NIL NIL NIL) "
           "BODYSTRUCTURE (\"TEXT\" \"HTML\" (\"CHARSET\" \"UTF-8\") NIL NIL \"8BIT\" 30000 400 NIL NIL NIL NIL) "
           "BODY[HEADER.FIELDS (LIST-ID)] {2}\r\n\r\n)");
    s.send(tag + " OK FETCH done");
  } else if (command == "UID FETCH 1 (UID BODY.PEEK[1]<0.2048>)") {
    s.send("* 1 FETCH (UID 1 BODY[1]<0> " + literal("Winter sale: everything -50%.\r\n") + ")");
    s.send(tag + " OK FETCH done");
  } else if (command == "UID FETCH 2 (UID BODY.PEEK[1]<0.16384>)") {
    // The piece is 19 + 16000 = 16019 bytes long and ends inside the style element, so it yields
    // no visible text and forces a second, larger fetch.
    s.send("* 2 FETCH (UID 2 BODY[1]<0> " + literal("<html><head><style>" + QByteArray(16000, 'x')) + ")");
    s.send(tag + " OK FETCH done");
  } else if (command == "UID FETCH 2 (UID BODY.PEEK[1]<0.65536>)") {
    // The larger fetch starts again from byte 0, so it repeats the style block, closes it and
    // finally reaches the text.
    s.send("* 2 FETCH (UID 2 BODY[1]<0> " +
           literal("<html><head><style>" + QByteArray(16000, 'x') + "</style></head><body><p>Hello &amp; welcome</p>") +
           ")");
    s.send(tag + " OK FETCH done");
  } else {
    // Any command the script does not know is rejected, so a changed byte range or an extra
    // command becomes visible to the test.
    s.send(tag + " BAD unexpected " + command);
  }
}

// Member order matters. The socket is made by the server, so the server comes first, and
// destruction runs backwards, so the client goes before the socket whose raw pointer it was given.
struct Connected {
  ScriptedImapServer server;
  std::unique_ptr<QTcpSocket> socket;
  ImapClient client;

  Connected(QByteArray capabilities, ScriptedImapServer::Handler handler)
      : server(std::move(capabilities), std::move(handler)), socket(server.connectClient()) {
    // The constructor waits for the connection, so a test can issue commands right away.
    test::await(client.connectToDevice(socket.get()));
  }
  QList<QByteArray> commandsStartingWith(QByteArrayView prefix) const { return server.commandsStartingWith(prefix); }
};

TEST(ImapMailRemoteGmailTest, foldersTakeAllMailAsArchiveAndListOnce) {
  Connected c("IMAP4rev1 X-GM-EXT-1 UIDPLUS MOVE IDLE", gmail);
  ImapMailRemote remote(&c.client, /*gmailExtensions*/ true);
  const QList<RemoteFolder> folders = test::await(remote.folders());
  // The \Noselect parent is left out, and \All gives the archive role while the folder merely
  // called Archive stays other. The path keeps the server's encoded form, and only the display
  // name is decoded.
  const QList<RemoteFolder> expected{
      {"INBOX", "INBOX", MailboxRole::inbox},
      {"[Gmail]/All Mail", "All Mail", MailboxRole::archive},
      {"[Gmail]/Sent Mail", "Sent Mail", MailboxRole::sent},
      {"[Gmail]/Spam", "Spam", MailboxRole::junk},
      {"[Gmail]/Bin", "Bin", MailboxRole::trash},
      {"Archive", "Archive", MailboxRole::other},
      {"&BBoEPgRABDcEOAQ9BDA-", QStringLiteral("Корзина"), MailboxRole::other},
  };
  EXPECT_EQ(folders, expected);
  // The second call must return the same list without another LIST, as the count below confirms.
  EXPECT_EQ(test::await(remote.folders()), expected);
  EXPECT_EQ(c.commandsStartingWith("LIST").size(), 1);
}

TEST(ImapMailRemoteGmailTest, searchUsesOneXGmRawAndReusesTheSelection) {
  Connected c("IMAP4rev1 X-GM-EXT-1 UIDPLUS MOVE IDLE", gmail);
  ImapMailRemote remote(&c.client, true);
  // The text is trimmed first, then each quote and backslash gets a backslash in front, which
  // gives the quoted string checked below.
  EXPECT_EQ(test::await(remote.searchText("INBOX", R"(  from:shop "sale" \x  )")), (QList<qint64>{3, 7}));
  // A blank query and a search below UID 1 can match nothing, so both return empty without sending
  // a command. That is why four calls leave only two searches.
  EXPECT_EQ(test::await(remote.searchText("INBOX", "  ")), QList<qint64>());
  EXPECT_EQ(test::await(remote.uidsBefore("INBOX", 1)), QList<qint64>());
  test::await(remote.searchText("INBOX", "invoice"));
  const QList<QByteArray> searches = c.commandsStartingWith("UID SEARCH");
  ASSERT_EQ(searches.size(), 2);
  EXPECT_EQ(searches[0], R"(UID SEARCH CHARSET UTF-8 X-GM-RAW "from:shop \"sale\" \\x")");
  EXPECT_EQ(searches[1], R"(UID SEARCH CHARSET UTF-8 X-GM-RAW "invoice")");
  // All the searches concern the same folder, so it is selected once.
  EXPECT_EQ(c.commandsStartingWith("SELECT").size(), 1);
}

TEST(ImapMailRemoteGmailTest, summariesCarryLabelsThreadIdsAndTwoPassPreviews) {
  Connected c("IMAP4rev1 X-GM-EXT-1 UIDPLUS MOVE IDLE", gmail);
  ImapMailRemote remote(&c.client, true);
  // Asked for as {2, 1}, but the result follows the server's answer, with UID 1 first.
  const QList<MailSummary> summaries = test::await(remote.summaries("INBOX", {2, 1}));
  ASSERT_EQ(summaries.size(), 2);
  const MailSummary &sale = summaries[0];
  EXPECT_EQ(sale.uid, 1);
  // Labels are decoded from modified UTF-7 like folder names, while system labels keep their
  // backslash.
  EXPECT_EQ(sale.labels, (QStringList{"\\Inbox", QStringLiteral("Покупки")}));
  EXPECT_EQ(sale.threadId, "gm:1785000000000000001");
  EXPECT_EQ(sale.messageId, "<m1@shop.example>");
  EXPECT_EQ(sale.from, (MailContact{"news@shop.example", "Shop"}));
  EXPECT_FALSE(sale.replyTo) << "a Reply-To equal to From says nothing";
  EXPECT_EQ(sale.preview, "Winter sale: everything -50%.");
  // Header names become lower-case keys, although the server sent "List-Id".
  EXPECT_EQ(sale.signalHeaders.value("list-id"), "<news.shop.example>");
  EXPECT_EQ(sale.signalHeaders.value("precedence"), "bulk");
  EXPECT_TRUE(sale.seen);
  EXPECT_EQ(sale.date, QDateTime(QDate(2024, 12, 6), QTime(12, 0), Qt::UTC).toLocalTime());

  const MailSummary &styled = summaries[1];
  EXPECT_EQ(styled.threadId, "gm:1785000000000000002");
  EXPECT_TRUE(styled.labels.isEmpty());
  // The text comes from the second fetch, with the tags and the style block removed and &amp;
  // decoded.
  EXPECT_EQ(styled.preview, "Hello & welcome");
  EXPECT_EQ(styled.date, QDateTime(QDate(2024, 12, 7), QTime(8, 0), Qt::UTC).toLocalTime()) << "INTERNALDATE serves";
  EXPECT_EQ(styled.size, 30000);

  const QList<QByteArray> fetches = c.commandsStartingWith("UID FETCH");
  // Four fetches in all: one for the summaries of both messages, one for the plain preview, and
  // two for the HTML preview, whose first piece held no text.
  ASSERT_EQ(fetches.size(), 4);
  EXPECT_TRUE(fetches[0].contains("RFC822.SIZE ENVELOPE BODYSTRUCTURE X-GM-LABELS X-GM-THRID BODY.PEEK[HEADER.FIELDS ("
                                  "LIST-UNSUBSCRIBE LIST-ID PRECEDENCE"));
  EXPECT_EQ(fetches[1], "UID FETCH 1 (UID BODY.PEEK[1]<0.2048>)");
  EXPECT_EQ(fetches[2], "UID FETCH 2 (UID BODY.PEEK[1]<0.16384>)");
  EXPECT_EQ(fetches[3], "UID FETCH 2 (UID BODY.PEEK[1]<0.65536>)");
}

TEST(ImapMailRemoteScriptedTest, aRefusedPreviewFetchCostsOnlyThosePreviews) {
  Connected c("IMAP4rev1 X-GM-EXT-1",
              [](ScriptedImapServer::Session &s, const QByteArray &tag, const QByteArray &command) {
                // Only the HTML preview is refused. The server answers NO and keeps the
                // connection, so the other commands still go to the shared script.
                if (command.startsWith("UID FETCH 2 (UID BODY.PEEK[1]<0.16384>)")) {
                  s.send(tag + " NO [SERVERBUG] cannot read the part");
                  return;
                }
                gmail(s, tag, command);
              });
  ImapMailRemote remote(&c.client, true);
  const QList<MailSummary> summaries = test::await(remote.summaries("INBOX", {1, 2}));
  ASSERT_EQ(summaries.size(), 2);
  EXPECT_EQ(summaries[0].preview, "Winter sale: everything -50%.");
  // The summary is still delivered, with an empty preview in place of an error.
  EXPECT_EQ(summaries[1].preview, "");
}

TEST(ImapMailRemoteScriptedTest, aSummaryAnswerFarBeyondWhatWasAskedComesBackCut) {
  // Eight parts nobody asked for, each well within the per-literal limit.
  Connected c(
      "IMAP4rev1 X-GM-EXT-1", [](ScriptedImapServer::Session &s, const QByteArray &tag, const QByteArray &command) {
        if (command.startsWith("UID FETCH 1 (UID FLAGS")) {
          // The parts add up to 8 × 200 KiB = 1600 KiB in one answer, so a limit per literal would
          // not stop them; the total has to be bounded as well.
          QByteArray answer = "* 1 FETCH (UID 1 FLAGS () ENVELOPE (NIL \"Big\" NIL NIL NIL NIL NIL NIL NIL NIL)";
          for (int part = 1; part <= 8; ++part)
            answer += " BODY[" + QByteArray::number(part) + "] " + literal(QByteArray(200 * 1024, 'z'));
          s.send(answer + ")");
          s.send(tag + " OK FETCH done");
          return;
        }
        gmail(s, tag, command);
      });
  ImapMailRemote remote(&c.client, true);
  // The message is kept, what it holds is bounded, and the connection goes on.
  const QList<MailSummary> summaries = test::await(remote.summaries("INBOX", {1}));
  ASSERT_EQ(summaries.size(), 1);
  // The cut flag tells the caller that part of the answer was dropped. The subject came before the
  // excess and is intact.
  EXPECT_TRUE(summaries[0].cut);
  EXPECT_EQ(summaries[0].subject, "Big");
  EXPECT_TRUE(c.client.isConnected());
}

TEST(ImapMailRemoteScriptedTest, aPreviewStartLongerThanAskedIsReadOnlyAsFarAsAsked) {
  // Blank lines fill the 2048 bytes asked for; the text after them is more
  // than the server was asked to send.
  const auto serving = [](QByteArray start) {
    // The start is captured by value because the handler runs long after serving has returned.
    return [start](ScriptedImapServer::Session &s, const QByteArray &tag, const QByteArray &command) {
      if (command.startsWith("UID FETCH 1 (UID FLAGS")) {
        s.send("* 1 FETCH (UID 1 FLAGS () ENVELOPE (NIL \"Plain\" NIL NIL NIL NIL NIL NIL NIL NIL) "
               "BODYSTRUCTURE (\"TEXT\" \"PLAIN\" (\"CHARSET\" \"UTF-8\") NIL NIL \"8BIT\" 90000 2 NIL NIL NIL NIL))");
        s.send(tag + " OK FETCH done");
      } else if (command == "UID FETCH 1 (UID BODY.PEEK[1]<0.2048>)") {
        s.send("* 1 FETCH (UID 1 BODY[1]<0> " + literal(start) + ")");
        s.send(tag + " OK FETCH done");
      } else {
        gmail(s, tag, command);
      }
    };
  };
  {
    // 1024 line breaks leave the word well within the first 2048 bytes, so it becomes the preview.
    Connected c("IMAP4rev1 X-GM-EXT-1", serving(QByteArray(1024, '\n') + "Виден\r\n"));
    ImapMailRemote remote(&c.client, true);
    EXPECT_EQ(test::await(remote.summaries("INBOX", {1})).value(0).preview, QStringLiteral("Виден"));
  }
  {
    // Here the word begins right after byte 2048. The server sent it, but it lies beyond what was
    // asked for and must not be used.
    Connected c("IMAP4rev1 X-GM-EXT-1", serving(QByteArray(2048, '\n') + "Лишнее\r\n"));
    ImapMailRemote remote(&c.client, true);
    EXPECT_EQ(test::await(remote.summaries("INBOX", {1})).value(0).preview, QString());
  }
  {
    // At 2048 + 65536 + 1 = 67585 bytes the surplus is no longer just ignored: the answer is
    // refused as a protocol error.
    Connected c("IMAP4rev1 X-GM-EXT-1", serving(QByteArray(2048 + 64 * 1024 + 1, 'x')));
    ImapMailRemote remote(&c.client, true);
    EXPECT_THROW(test::await(remote.summaries("INBOX", {1})), ImapProtocolError);
  }
}

TEST(ImapMailRemoteScriptedTest, moveWithoutMoveCopiesAndExpungesOnlyTheMovedUids) {
  struct Row {
    QByteArray capabilities;
    QList<QByteArray> expected;
  };
  // The copy has to come before the flag and the expunge, since those remove the originals. UID
  // EXPUNGE belongs to UIDPLUS, so the plain server gets EXPUNGE, and with MOVE a single command
  // does everything. The UIDs {5, 3} are sent sorted, and as "3,5" because 4 is not among them.
  const Row rows[] = {
      {"IMAP4rev1 UIDPLUS",
       {"SELECT \"INBOX\"", "UID COPY 3,5 \"Archive\"", "UID STORE 3,5 +FLAGS (\\Deleted)", "UID EXPUNGE 3,5"}},
      {"IMAP4rev1", {"SELECT \"INBOX\"", "UID COPY 3,5 \"Archive\"", "UID STORE 3,5 +FLAGS (\\Deleted)", "EXPUNGE"}},
      {"IMAP4rev1 MOVE UIDPLUS", {"SELECT \"INBOX\"", "UID MOVE 3,5 \"Archive\""}},
  };
  for (const Row &row : rows) {
    Connected c(row.capabilities, [](ScriptedImapServer::Session &s, const QByteArray &tag, const QByteArray &) {
      s.send(tag + " OK done");
    });
    ImapMailRemote remote(&c.client, false);
    test::await(remote.move("INBOX", {5, 3}, "Archive"));
    // An empty move must send nothing; any command from it would appear as an extra entry in the
    // comparison.
    test::await(remote.move("INBOX", {}, "Archive"));
    QList<QByteArray> commands;
    // Drops the tag, which is everything up to the first space, so that only the command itself is
    // compared.
    for (const QByteArray &line : c.server.commands()) commands.append(line.mid(line.indexOf(' ') + 1));
    EXPECT_EQ(commands, row.expected) << row.capabilities.toStdString();
  }
}

TEST(ImapMailRemoteScriptedTest, outsideTextNeverAddsACommand) {
  Connected c("IMAP4rev1 UIDPLUS", [](ScriptedImapServer::Session &s, const QByteArray &tag, const QByteArray &) {
    s.send(tag + " OK done");
  });
  ImapMailRemote remote(&c.client, false);
  // A line break ends a command in IMAP, so one passed through from the text would make the server
  // read the remainder as a command tagged A1.
  test::await(remote.containsMessageId("INBOX", "<a\"b@x>\r\nA1 DELETE INBOX"));
  test::await(remote.searchText("INBOX", "x\r\nA2 DELETE INBOX"));
  // A part number containing brackets is refused before anything is sent, which is why it adds
  // nothing to the count of three below.
  EXPECT_THROW(test::await(remote.attachment("INBOX", 1, "1] BODY[")), std::invalid_argument);
  for (const QByteArray &line : c.server.commands()) {
    EXPECT_FALSE(line.startsWith("A1 ")) << line.toStdString();
    EXPECT_FALSE(line.startsWith("A2 ")) << line.toStdString();
  }
  EXPECT_EQ(c.server.commands().size(), 3) << "SELECT and two searches, each one command";
}

// The status of the folder still selected costs a NOOP, and keeps the SELECT's
// figures while nothing arrived or left; any news of the folder makes it
// SELECT again, so a message that came and went still moves UIDNEXT.
TEST(ImapMailRemoteStatusTest, aFolderStillSelectedCostsANoopUntilItChanges) {
  // A row tells what the server says during the NOOP and what the folder looks like from then on.
  struct Row {
    const char *name;
    QList<QByteArray> news; // what the server tells during the NOOP
    qint64 exists;          // the folder afterwards
    qint64 uidNext;
    QList<QByteArray> commands;
  };
  const QList<QByteArray> again{"SELECT \"INBOX\"", "NOOP", "SELECT \"INBOX\""};
  // In the last row the count is 10 before and after, yet UIDNEXT moved from 11 to 12. Comparing
  // counts alone would miss that.
  const QList<Row> rows{
      {"nothing new", {}, 10, 11, {"SELECT \"INBOX\"", "NOOP"}},
      {"one arrived", {"* 11 EXISTS"}, 11, 12, again},
      {"one left", {"* 3 EXPUNGE"}, 9, 11, again},
      {"one came and one left", {"* 11 EXISTS", "* 3 EXPUNGE"}, 10, 12, again},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // The handler holds references to these two, so a change made during the NOOP shows in the
    // next SELECT.
    qint64 exists = 10;
    qint64 uidNext = 11;
    Connected c("IMAP4rev1", [&](ScriptedImapServer::Session &s, const QByteArray &tag, const QByteArray &command) {
      if (command.startsWith("SELECT")) {
        s.send("* " + QByteArray::number(exists) + " EXISTS");
        s.send("* OK [UIDVALIDITY 5] v");
        s.send("* OK [UIDNEXT " + QByteArray::number(uidNext) + "] n");
      } else if (command == "NOOP") {
        for (const QByteArray &line : row.news) s.send(line);
        // The new figures are not part of the NOOP's reply; the remote learns UIDNEXT only by
        // selecting again.
        exists = row.exists;
        uidNext = row.uidNext;
      }
      s.send(tag + " OK done");
    });
    ImapMailRemote remote(&c.client, false);
    // The first status selects the folder, and the second one is the call whose cost is being
    // measured.
    EXPECT_EQ(test::await(remote.status("INBOX")), (FolderStatus{5, 11, 10}));
    EXPECT_EQ(test::await(remote.status("INBOX")), (FolderStatus{5, row.uidNext, row.exists}));
    QList<QByteArray> commands;
    for (const QByteArray &line : c.server.commands()) commands.append(line.mid(line.indexOf(' ') + 1));
    EXPECT_EQ(commands, row.commands);
  }
}

// RFC 3501 lets SELECT leave UIDNEXT out: the status then asks STATUS for it,
// and keeps none when STATUS is refused too.
TEST(ImapMailRemoteStatusTest, withoutUidNextOnSelectAsksStatus) {
  struct Row {
    const char *name;
    QByteArray statusAnswer; // the untagged line, or empty for a NO
    std::optional<qint64> uidNext;
  };
  // A STATUS line for another folder must be ignored: its 42 says nothing about INBOX.
  const QList<Row> rows{
      {"STATUS answers", R"(* STATUS "INBOX" (UIDNEXT 42))", 42},
      {"STATUS answers about another folder only", R"(* STATUS "Sent" (UIDNEXT 42))", std::nullopt},
      {"STATUS refused", "", std::nullopt},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Connected c("IMAP4rev1", [&](ScriptedImapServer::Session &s, const QByteArray &tag, const QByteArray &command) {
      if (command.startsWith("SELECT")) {
        s.send("* 3 EXISTS");
        s.send("* OK [UIDVALIDITY 5] v");
      } else if (command.startsWith("STATUS")) {
        // A refused STATUS costs only the missing figure. The call still succeeds with what SELECT
        // reported.
        if (row.statusAnswer.isEmpty()) {
          s.send(tag + " NO not now");
          return;
        }
        s.send(row.statusAnswer);
      }
      s.send(tag + " OK done");
    });
    ImapMailRemote remote(&c.client, false);
    EXPECT_EQ(test::await(remote.status("INBOX")), (FolderStatus{5, row.uidNext, 3}));
    // STATUS is sent once and asks for UIDNEXT alone.
    EXPECT_EQ(c.commandsStartingWith("STATUS"), QList<QByteArray>{R"(STATUS "INBOX" (UIDNEXT))"});
  }
}

// A server may report no EXISTS for a message appended to the selected
// folder; the next read of that folder still sees it.
TEST(ImapMailRemoteStatusTest, aMessageAppendedToTheSelectedFolderIsSeenWithoutExists) {
  int exists = 2;
  Connected c("IMAP4rev1", [&](ScriptedImapServer::Session &s, const QByteArray &tag, const QByteArray &command) {
    if (command.startsWith("SELECT")) {
      s.send("* " + QByteArray::number(exists) + " EXISTS");
      s.send("* OK [UIDVALIDITY 5] v");
    } else if (command.startsWith("STATUS")) {
      // UIDs equal sequence numbers on this server, so the next UID is one more than the count: 3
      // at first and 4 after the append.
      s.send(R"(* STATUS "Sent" (UIDNEXT )" + QByteArray::number(exists + 1) + ")");
    } else if (command.startsWith("APPEND")) {
      ++exists; // stored, and no EXISTS said
    } else if (command.startsWith("FETCH")) {
      // Cuts the range out of a command such as "FETCH 1:3 (UID)": it starts after the six
      // characters of "FETCH " and ends at the next space.
      const QByteArray range = command.mid(6, command.indexOf(' ', 6) - 6);
      const qint64 from = range.left(range.indexOf(':')).toLongLong();
      const qint64 to = range.mid(range.indexOf(':') + 1).toLongLong();
      // A range that reaches past the last message is answered only as far as messages exist.
      for (qint64 n = from; n <= std::min<qint64>(to, exists); ++n)
        s.send("* " + QByteArray::number(n) + " FETCH (UID " + QByteArray::number(n) + ")");
    }
    s.send(tag + " OK done");
  });
  ImapMailRemote remote(&c.client, false);
  EXPECT_EQ(test::await(remote.status("Sent")), (FolderStatus{5, 3, 2}));
  test::await(remote.append("Sent", "Message-ID: <a@b>\r\n\r\nhello\r\n"));
  // The last count the server gave was 2, so UID 3 appears only if the remote does not rely on
  // that count after its own append.
  EXPECT_EQ(test::await(remote.latestUids("Sent", 10)), (QList<qint64>{1, 2, 3}));
  EXPECT_EQ(test::await(remote.status("Sent")), (FolderStatus{5, 4, 3}));
}

// Turns a task with any result into one without, so that calls of different return types fit into
// one table. The task is taken by value and so lives in this coroutine's frame while it is
// awaited; an exception still passes through.
template <typename T>
QCoro::Task<> ignored(QCoro::Task<T> task) {
  co_await task;
}

// UIDs are positive: an answer that names UID 0 is refused, whichever call it answers.
// One call of the remote, by name, for tables of calls.
struct RemoteCall {
  const char *name;
  // Receives the remote as an argument because each row runs on a fresh connection.
  std::function<QCoro::Task<>(ImapMailRemote &)> call;
};

// Answers a SELECT with a folder of two messages; false for any other command.
bool answeredSelect(ScriptedImapServer::Session &s, const QByteArray &command) {
  // Sends only the untagged lines; the handler that calls this still has to send the tagged OK.
  if (!command.startsWith("SELECT")) return false;
  s.send("* 2 EXISTS");
  s.send("* OK [UIDVALIDITY 5] v");
  s.send("* OK [UIDNEXT 9] n");
  return true;
}

TEST(ImapMailRemoteScriptedTest, uidZeroFromTheServerIsAProtocolError) {
  // Each of these calls returns or reads UIDs, and the handler puts a zero into both SEARCH and
  // FETCH answers, so it is met whichever command a call uses.
  const QList<RemoteCall> rows{
      {"latestUids", [](ImapMailRemote &r) { return ignored(r.latestUids("INBOX", 5)); }},
      {"uidsSince", [](ImapMailRemote &r) { return ignored(r.uidsSince("INBOX", 1)); }},
      {"flags", [](ImapMailRemote &r) { return ignored(r.flags("INBOX", 1)); }},
      {"uidsBefore", [](ImapMailRemote &r) { return ignored(r.uidsBefore("INBOX", 9)); }},
      {"searchText", [](ImapMailRemote &r) { return ignored(r.searchText("INBOX", "x")); }},
      {"summaries", [](ImapMailRemote &r) { return ignored(r.summaries("INBOX", {1})); }},
  };
  for (const RemoteCall &row : rows) {
    SCOPED_TRACE(row.name);
    Connected c("IMAP4rev1", [](ScriptedImapServer::Session &s, const QByteArray &tag, const QByteArray &command) {
      // The branch is empty because the SELECT lines have already been sent; control goes straight
      // to the tagged OK below.
      if (answeredSelect(s, command)) {
      } else if (command.contains("SEARCH")) {
        // The valid 3 beside the 0 shows that the bad UID is not just filtered out.
        s.send("* SEARCH 0 3");
      } else if (command.contains("FETCH")) {
        // The first message is otherwise complete, with envelope, date and structure, so UID 0 is
        // the only thing a summary can object to.
        s.send("* 1 FETCH (UID 0 FLAGS () INTERNALDATE \"06-Dec-2024 12:00:00 +0000\" RFC822.SIZE 10 "
               "ENVELOPE (NIL \"x\" NIL NIL NIL NIL NIL NIL NIL NIL) "
               "BODYSTRUCTURE (\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 10 1 NIL NIL NIL NIL))");
        s.send("* 2 FETCH (UID 3 FLAGS ())");
      }
      s.send(tag + " OK done");
    });
    ImapMailRemote remote(&c.client, false);
    EXPECT_THROW(test::await(row.call(remote)), ImapProtocolError);
  }
}

TEST(ImapMailRemoteScriptedTest, everyFetchRefusesAnAnswerBeyondWhatItAskedForBeforeItsBytesArrive) {
  // body appears twice, with the size given as 4000 and as 0, to cover both ways of loading it.
  const QList<RemoteCall> rows{
      {"latestUids", [](ImapMailRemote &r) { return ignored(r.latestUids("INBOX", 5)); }},
      {"recentRecipients", [](ImapMailRemote &r) { return ignored(r.recentRecipients("INBOX", 5)); }},
      {"uidsSince", [](ImapMailRemote &r) { return ignored(r.uidsSince("INBOX", 1)); }},
      {"flags", [](ImapMailRemote &r) { return ignored(r.flags("INBOX", 1)); }},
      {"attachment", [](ImapMailRemote &r) { return ignored(r.attachment("INBOX", 1, "2")); }},
      {"smallBody", [](ImapMailRemote &r) { return ignored(r.body("INBOX", 1, 4000)); }},
      {"bodyByParts", [](ImapMailRemote &r) { return ignored(r.body("INBOX", 1, 0)); }},
  };
  for (const RemoteCall &row : rows) {
    SCOPED_TRACE(row.name);
    Connected c("IMAP4rev1", [](ScriptedImapServer::Session &s, const QByteArray &tag, const QByteArray &command) {
      if (answeredSelect(s, command)) {
      } else if (command.endsWith("(UID BODYSTRUCTURE)")) {
        s.send("* 1 FETCH (UID 1 BODYSTRUCTURE ((\"TEXT\" \"PLAIN\" (\"CHARSET\" \"UTF-8\") NIL NIL \"7BIT\" 10 1 "
               "NIL NIL NIL NIL)(\"APPLICATION\" \"PDF\" NIL NIL NIL \"BASE64\" 3000 NIL NIL NIL NIL) \"MIXED\"))");
      } else if (command.contains("FETCH")) {
        // 200 MB nobody asked for, announced and never sent: only a budget
        // ends the command before the bytes would have to be held.
        s.send("* 1 FETCH (UID 1 BODY[9] {209715200}");
        // Returns without the tagged OK, so the command stays open until the client itself gives
        // up on the announced size.
        return;
      }
      s.send(tag + " OK done");
    });
    // Bounds the test: a client that waited for the announced bytes would otherwise sit here much
    // longer.
    c.client.setResponseTimeout(std::chrono::seconds(10));
    ImapMailRemote remote(&c.client, false);
    EXPECT_THROW(test::await(row.call(remote)), ImapProtocolError);
  }
}

TEST(ImapMailboxSessionScriptedTest, withoutIdlePollsWithNoop) {
  int exists = 3;
  bool grow = false;
  ScriptedImapServer server("IMAP4rev1",
                            [&](ScriptedImapServer::Session &s, const QByteArray &tag, const QByteArray &command) {
                              // The server starts at 3 messages. While grow is false, each NOOP
                              // reports one removed; once it is true, each NOOP reports one more.
                              if (command.startsWith("SELECT")) s.send("* " + QByteArray::number(exists) + " EXISTS");
                              if (command == "NOOP" && grow) s.send("* " + QByteArray::number(++exists) + " EXISTS");
                              if (command == "NOOP" && !grow) s.send("* 2 EXPUNGE");
                              s.send(tag + " OK done");
                            });
  const std::unique_ptr<QTcpSocket> socket = server.connectClient();
  auto client = std::make_unique<ImapClient>();
  test::await(client->connectToDevice(socket.get()));
  ImapMailboxSession::Timings timings;
  // A short interval, so that the first poll comes after 50 milliseconds.
  timings.noopInterval = std::chrono::milliseconds(50);
  // The session takes over the client, but the socket stays with the test. It is declared earlier
  // and so outlives the session.
  auto session = test::await(ImapMailboxSession::open(std::move(client), timings));
  EXPECT_FALSE(test::await(session->waitForChanges())) << "a shrinking count is no news";
  // From here on the server announces more messages than before, first "* 4 EXISTS", and that is
  // the kind of change the wait reports.
  grow = true;
  EXPECT_TRUE(test::await(session->waitForChanges()));
  // Closing twice is allowed, while waiting on a closed session is a mistake by the caller and
  // gives a logic_error, not a lost connection.
  test::await(session->close());
  test::await(session->close());
  EXPECT_THROW(test::await(session->waitForChanges()), std::logic_error);
}

TEST(ImapMailboxSessionScriptedTest, aDroppedConnectionDuringIdleIsMailboxConnectionLost) {
  ScriptedImapServer server("IMAP4rev1 IDLE",
                            [](ScriptedImapServer::Session &s, const QByteArray &tag, const QByteArray &command) {
                              // IDLE gets its continuation line and no tagged reply, so the
                              // command stays open and the session is still waiting when the
                              // connection drops.
                              if (command == "IDLE") {
                                s.send("+ idling");
                                return;
                              }
                              if (command.startsWith("SELECT")) s.send("* 1 EXISTS");
                              // The line that ends IDLE carries no tag, and a reply built from an
                              // empty tag would not be valid.
                              if (!tag.isEmpty()) s.send(tag + " OK done");
                            });
  const std::unique_ptr<QTcpSocket> socket = server.connectClient();
  auto client = std::make_unique<ImapClient>();
  test::await(client->connectToDevice(socket.get()));
  auto session = test::await(ImapMailboxSession::open(std::move(client)));
  // The timer fires from the event loop that runs during the await below, so the drop falls within
  // the wait and not before it.
  QTimer::singleShot(100, [&] { server.dropAll(); });
  EXPECT_THROW(test::await(session->waitForChanges()), MailboxConnectionLost);
  // Closing must still work after the connection is gone; an exception here would fail the test.
  test::await(session->close());
}

} // namespace
} // namespace olvik
