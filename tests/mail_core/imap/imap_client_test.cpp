/*
 * Drives an IMAP client over an in-memory device that plays the server, and checks the exact bytes
 * it writes, the values it parses and the exception a failed command raises. A scripted test
 * starts a command as a task, reads what reached the device, queues the server's answer and then
 * awaits the task; where the dialogue has several turns, the event loop is spun in between. Tags
 * count up from a1 on one connection, so the expected bytes depend on the order of commands within
 * a test. The STARTTLS cases at the end use a local TCP server instead, because there the client
 * opens the connection itself.
 */
#include "imap/imap_client.h"

#include "fakes/scripted_device.h"
#include "imap/imap_error.h"
#include "support/coro_test.h"
#include "support/drain.h"
#include "support/param_name.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace olvik::test {
namespace {

// The client against a scripted server over an in-memory device: exact bytes
// both ways, for what the real Dovecot does not speak (Gmail items, XOAUTH2,
// hostile answers, a server that goes quiet or away).
class ImapClientScripted : public ::testing::Test {
protected:
  // Brings the client to the state after the greeting. The capabilities come inside the greeting,
  // so the client has no need to ask for them: nothing is written, and the first command of a test
  // gets tag a1. The ASSERT leaves only this helper, not the test that called it.
  void connect(const QByteArray &capabilities = "IMAP4rev1 LITERAL+ SASL-IR IDLE AUTH=XOAUTH2") {
    // Queued before connecting, since connectToDevice completes only once a greeting has been
    // read.
    device.serverSends("* OK [CAPABILITY " + capabilities + "] Fake ready\r\n");
    await(client.connectToDevice(&device));
    ASSERT_TRUE(device.takeWritten().isEmpty());
  }
  // Lets queued deliveries run (the device hands bytes over from the event loop,
  // and the client resumes its coroutines from there too).
  static void spin() { drainEvents(); }

  // Declared before the client so that it is destroyed after it: the client is handed a pointer to
  // this device.
  ScriptedDevice device;
  ImapClient client;
};

TEST_F(ImapClientScripted, fetchesGmailLabelsAndThreadIdsAsSent) {
  connect();
  auto task = client.uidFetch(QStringLiteral("1:*"), QStringLiteral("(UID X-GM-LABELS X-GM-THRID)"));
  EXPECT_EQ(device.takeWritten(), "a1 UID FETCH 1:* (UID X-GM-LABELS X-GM-THRID)\r\n");
  // The thread id is 2^64-1, the largest unsigned 64-bit value, and is expected back digit for
  // digit. The labels come in three forms: a bare \Inbox, a quoted string whose doubled backslash
  // must shrink to one, and raw UTF-8 inside quotes.
  device.serverSends(
      "* 1 FETCH (X-GM-THRID 18446744073709551615 UID 7 X-GM-LABELS (\\Inbox \"\\\\Sent\" \"Мой ярлык\"))\r\n"
      "* 2 FETCH (FLAGS (\\Seen))\r\n" // unsolicited, no UID: not part of the answer
      "a1 OK Success\r\n");
  const QList<ImapFetchData> items = await(std::move(task));
  ASSERT_EQ(items.size(), 1);
  EXPECT_EQ(items[0].uid, 7u);
  EXPECT_EQ(items[0].gmailThreadId, "18446744073709551615");
  EXPECT_EQ(items[0].gmailLabels,
            (QStringList{QStringLiteral("\\Inbox"), QStringLiteral("\\Sent"), QStringLiteral("Мой ярлык")}));
}

TEST_F(ImapClientScripted, fetchEachHandsOverEveryMessageBeforeTheAnswerEnds) {
  connect();
  QList<ImapFetchData> taken;
  auto task = client.uidFetchEach(QStringLiteral("7:8"), QStringLiteral("(UID BODY.PEEK[1]<0.20>)"),
                                  [&taken](ImapFetchData message) { taken.append(std::move(message)); });
  EXPECT_EQ(device.takeWritten(), "a1 UID FETCH 7:8 (UID BODY.PEEK[1]<0.20>)\r\n");
  // One complete message without the tagged line, so the task cannot finish yet. That is why the
  // test spins here instead of awaiting, which would wait for an end that has not been sent.
  device.serverSends("* 1 FETCH (UID 7 BODY[1]<0> {5}\r\nfirst)\r\n");
  spin();
  ASSERT_EQ(taken.size(), 1); // while the command still runs
  EXPECT_EQ(taken[0].sectionData("1"), QByteArray("first"));
  device.serverSends("* 3 FETCH (FLAGS (\\Seen))\r\n" // unsolicited, no UID: not a message of the answer
                     "* 2 FETCH (UID 8 BODY[1]<0> {6}\r\nsecond)\r\n"
                     "a1 OK Fetch completed\r\n");
  await(std::move(task));
  ASSERT_EQ(taken.size(), 2);
  EXPECT_EQ(taken[1].uid, 8u);
}

TEST_F(ImapClientScripted, fetchEachReportsWhatTheHandlerThrewAfterTheServerIsDone) {
  connect();
  int calls = 0;
  auto task = client.uidFetchEach(QStringLiteral("7:8"), QStringLiteral("(UID)"), [&calls](ImapFetchData) {
    ++calls;
    throw std::runtime_error("handler failed");
  });
  // Both messages and the tagged OK arrive together, so the second message is already there when
  // the handler throws on the first. It must be read past without another call, and the exception
  // surfaces only from the awaited task.
  device.serverSends("* 1 FETCH (UID 7)\r\n* 2 FETCH (UID 8)\r\na1 OK Fetch completed\r\n");
  EXPECT_THROW(await(std::move(task)), std::runtime_error);
  EXPECT_EQ(calls, 1); // nothing more once it failed
  // The answer was read to its end: the connection goes on with the next command.
  auto next = client.noop();
  // The a1 command was never taken from the device, so only the tail is compared: "a2 NOOP" and
  // its line end are 9 bytes.
  EXPECT_EQ(device.takeWritten().right(9), "a2 NOOP\r\n");
  device.serverSends("a2 OK NOOP completed\r\n");
  await(std::move(next));
  EXPECT_TRUE(client.isConnected());
}

TEST_F(ImapClientScripted, fetchEachKeepsWhatCameBeforeARefusal) {
  connect();
  QList<quint32> taken;
  auto task = client.uidFetchEach(QStringLiteral("7:8"), QStringLiteral("(UID)"),
                                  [&taken](ImapFetchData message) { taken.append(*message.uid); });
  // The refusal turns into an exception, but a message already handed over is not taken back. A
  // caller has to expect both partial results and an error from the same call.
  device.serverSends("* 1 FETCH (UID 7)\r\na1 NO Some messages could not be FETCHed\r\n");
  EXPECT_THROW(await(std::move(task)), ImapCommandError);
  EXPECT_EQ(taken, QList<quint32>{7});
}

TEST_F(ImapClientScripted, anAnswerBeyondTheFetchBudgetFailsWithAProtocolErrorAndTheNextCommandHasNone) {
  connect();
  // The last argument is the budget in bytes for this one answer. A literal of 20 stays well below
  // 100.
  auto first = client.uidFetch(QStringLiteral("7"), QStringLiteral("(UID BODY.PEEK[1]<0.20>)"), 100);
  EXPECT_EQ(device.takeWritten(), "a1 UID FETCH 7 (UID BODY.PEEK[1]<0.20>)\r\n");
  device.serverSends("* 1 FETCH (UID 7 BODY[1]<0> {20}\r\n" + QByteArray(20, 'a') + ")\r\na1 OK done\r\n");
  EXPECT_EQ(await(std::move(first)).size(), 1);

  // Once the budgeted command is done, the default limit holds again.
  auto second = client.uidFetch(QStringLiteral("7"), QStringLiteral("(UID BODY.PEEK[1])"));
  EXPECT_EQ(device.takeWritten(), "a2 UID FETCH 7 (UID BODY.PEEK[1])\r\n");
  // 500 bytes would break the earlier budget of 100, so this passes only if that limit ended with
  // its command.
  device.serverSends("* 1 FETCH (UID 7 BODY[1] {500}\r\n" + QByteArray(500, 'b') + ")\r\na2 OK done\r\n");
  EXPECT_EQ(await(std::move(second)).size(), 1);

  // Parts never asked for: each literal small, together over the budget. The
  // answer is refused at the announcement, before the bytes are sent.
  auto third = client.uidFetch(QStringLiteral("7"), QStringLiteral("(UID BODY.PEEK[1]<0.20>)"), 100);
  device.takeWritten();
  // 20 and 90 are each below 100 but make 110 together. The script stops right after {90}, with
  // neither the bytes nor a tagged line, so the failure can come only from the announced size. The
  // connection is closed with it, as the rest of the answer can no longer be read in step.
  device.serverSends("* 1 FETCH (UID 7 BODY[1]<0> {20}\r\n" + QByteArray(20, 'a') + " BODY[2] {90}\r\n");
  EXPECT_THROW(await(std::move(third)), ImapProtocolError);
  EXPECT_FALSE(client.isConnected());
}

TEST_F(ImapClientScripted, xoauth2SendsTheInitialResponseInlineWithSaslIr) {
  connect();
  auto task = client.authenticateXOAuth2(QStringLiteral("user@gmail.com"), QStringLiteral("ya29.token"));
  // The literal is split after \x01 because a hex escape takes in all hex digits that follow: the
  // "a" of "auth" would otherwise become part of the character.
  const QByteArray initial = QByteArray("user=user@gmail.com\x01"
                                        "auth=Bearer ya29.token\x01\x01")
                                 .toBase64();
  EXPECT_EQ(device.takeWritten(), "a1 AUTHENTICATE XOAUTH2 " + initial + "\r\n");
  // The tagged OK brings the new capability list itself, so the login ends without a further
  // CAPABILITY command. The greeting did not list X-GM-EXT-1, so finding it proves that the list
  // was replaced.
  device.serverSends("a1 OK [CAPABILITY IMAP4rev1 IDLE MOVE UIDPLUS X-GM-EXT-1] user authenticated (Success)\r\n");
  await(std::move(task));
  EXPECT_TRUE(client.hasCapability("X-GM-EXT-1")); // capabilities read again after login
}

TEST_F(ImapClientScripted, xoauth2WaitsForTheContinuationWithoutSaslIr) {
  connect("IMAP4rev1 AUTH=XOAUTH2");
  auto task = client.authenticateXOAuth2(QStringLiteral("u"), QStringLiteral("t"));
  EXPECT_EQ(device.takeWritten(), "a1 AUTHENTICATE XOAUTH2\r\n");
  // The empty continuation is the server's permission to go on. Only then may the initial response
  // leave, on a line of its own and without a tag.
  device.serverSends("+ \r\n");
  spin();
  EXPECT_EQ(device.takeWritten(), QByteArray("user=u\x01"
                                             "auth=Bearer t\x01\x01")
                                          .toBase64() +
                                      "\r\n");
  // This OK carries no capability list, so the client asks for one with a2. The untagged list that
  // arrives right behind the OK must still count: the answer to a2 names no capabilities, and IDLE
  // was not in the greeting.
  device.serverSends("a1 OK done\r\n* CAPABILITY IMAP4rev1 IDLE\r\n");
  spin();
  EXPECT_EQ(device.takeWritten(), "a2 CAPABILITY\r\n");
  device.serverSends("a2 OK listed\r\n");
  await(std::move(task));
  EXPECT_TRUE(client.hasCapability("IDLE"));
}

TEST_F(ImapClientScripted, xoauth2ErrorContinuationIsAnsweredWithAnEmptyLineAndReportsTheNo) {
  connect();
  auto task = client.authenticateXOAuth2(QStringLiteral("u"), QStringLiteral("expired"));
  device.takeWritten();
  // A continuation after the token was sent is an error report, not a request for data. The
  // exchange is still open at this point, and the server gives its tagged NO only after the client
  // has answered with an empty line.
  device.serverSends("+ eyJzdGF0dXMiOiI0MDAiLCJzY2hlbWVzIjoiQmVhcmVyIn0=\r\n");
  spin();
  EXPECT_EQ(device.takeWritten(), "\r\n");
  device.serverSends("a1 NO [AUTHENTICATIONFAILED] Invalid credentials (Failure)\r\n");
  // Caught by hand rather than with EXPECT_THROW, because the status code and the text are checked
  // too. The code is split off from the text, so serverText starts after the closing bracket.
  try {
    await(std::move(task));
    FAIL() << "no error";
  } catch (const ImapAuthenticationError &e) {
    EXPECT_EQ(e.serverText(), QStringLiteral("Invalid credentials (Failure)"));
    EXPECT_EQ(e.code().name, "AUTHENTICATIONFAILED");
  }
  // Refused credentials end the command, not the connection, so another attempt can use the same
  // one.
  EXPECT_TRUE(client.isConnected());
}

TEST_F(ImapClientScripted, loginRefusedWithoutTextStillFailsTyped) {
  connect();
  auto task = client.login(QStringLiteral("u"), QStringLiteral("p"));
  EXPECT_EQ(device.takeWritten(), "a1 LOGIN \"u\" \"p\"\r\n");
  // A bare NO has neither a code nor a text. The type of the exception must come from the command
  // that failed, not from anything parsed out of the answer.
  device.serverSends("a1 NO\r\n");
  EXPECT_THROW(await(std::move(task)), ImapAuthenticationError);
}

TEST_F(ImapClientScripted, outsideStringsNeverChangeTheCommand) {
  connect("IMAP4rev1"); // no LITERAL+: literals wait for the server's "+"
  // The user name needs only escapes and stays quoted. The password holds a line break, which a
  // quoted string cannot carry, so it becomes a literal: 1 byte for x, 2 for the line break and 15
  // for the rest give {18}. The server counts these bytes and does not read them as a command.
  auto task = client.login(QStringLiteral("a\"b\\c"), QStringLiteral("x\r\na2 DELETE INBOX"));
  EXPECT_EQ(device.takeWritten(), "a1 LOGIN \"a\\\"b\\\\c\" {18}\r\n");
  device.serverSends("+ go ahead\r\n");
  spin();
  EXPECT_EQ(device.takeWritten(), "x\r\na2 DELETE INBOX\r\n");
  device.serverSends("a1 OK [CAPABILITY IMAP4rev1] in\r\n");
  await(std::move(task));

  auto search =
      client.uidSearch(QStringLiteral("HEADER Message-ID \"<a\\\"b@x>\" BODY \"Привет\""), QStringLiteral("UTF-8"));
  // The Message-ID is plain ASCII and stays quoted with its escape, while the six Cyrillic letters
  // take two bytes each in UTF-8 and become a literal of 12. Without LITERAL+ the command pauses
  // at that point until the server answers.
  EXPECT_EQ(device.takeWritten(), "a2 UID SEARCH CHARSET UTF-8 HEADER Message-ID \"<a\\\"b@x>\" BODY {12}\r\n");
  device.serverSends("+ ok\r\n");
  spin();
  EXPECT_EQ(device.takeWritten(), "Привет\r\n");
  device.serverSends("* SEARCH 3 9\r\na2 OK done\r\n");
  EXPECT_EQ(await(std::move(search)), (QList<quint32>{3, 9}));

  // From here on the arguments cannot be made harmless by quoting, since items, sets and flags go
  // out as bare syntax. They are refused with invalid_argument before anything is written, which
  // the last check confirms for all five calls together.
  EXPECT_THROW(await(client.uidFetch(QStringLiteral("1:*"), QStringLiteral("(BODY.PEEK[1.x])"))),
               std::invalid_argument);
  EXPECT_THROW(await(client.uidFetch(QStringLiteral("1 UID"), QStringLiteral("(UID)"))), std::invalid_argument);
  EXPECT_THROW(await(client.uidFetch(QStringLiteral("1"), QStringLiteral("(UID)\r\na3 LOGOUT"))),
               std::invalid_argument);
  EXPECT_THROW(await(client.uidSearch(QStringLiteral("ALL\r\nA LOGOUT"))), std::invalid_argument);
  EXPECT_THROW(await(client.uidStore(QStringLiteral("1"), QStringLiteral("+FLAGS"), {"\\Seen) \\Deleted"})),
               std::invalid_argument);
  EXPECT_TRUE(device.takeWritten().isEmpty());
}

TEST_F(ImapClientScripted, reportsMessageCountChangesOfTheSelectedFolder) {
  connect();
  auto select = client.select(QStringLiteral("INBOX"));
  EXPECT_EQ(device.takeWritten(), "a1 SELECT \"INBOX\"\r\n");
  device.serverSends("* 3 EXISTS\r\n* 0 RECENT\r\n* OK [UIDVALIDITY 77] ok\r\n* OK [UIDNEXT 10] ok\r\n"
                     "* FLAGS (\\Seen \\Deleted)\r\na1 OK [READ-WRITE] selected\r\n");
  const ImapSelectInfo info = await(std::move(select));
  EXPECT_EQ(info.exists, 3u);
  EXPECT_EQ(info.uidValidity, 77u);
  EXPECT_EQ(info.uidNext, 10u);
  EXPECT_FALSE(info.readOnly);

  // Connected only after SELECT has finished, so the initial count of 3 is the starting point and
  // not a change of its own.
  QList<std::pair<quint32, quint32>> changes;
  QObject::connect(&client, &ImapClient::messageCountChanged, [&](quint32 before, quint32 after) {
    changes.append({before, after});
  });
  auto idle = client.idle();
  EXPECT_EQ(device.takeWritten(), "a2 IDLE\r\n");
  device.serverSends("+ idling\r\n");
  // idle() completes when the server accepts it with "+", not at the tagged line. The a2 answer
  // stays outstanding until done() ends the command.
  await(std::move(idle));
  // The count goes from 3 to 4, then EXPUNGE takes it back to 3. The EXISTS 3 that follows states
  // the same number again and must not raise a third signal.
  device.serverSends("* 4 EXISTS\r\n* 2 EXPUNGE\r\n* 3 EXISTS\r\n");
  spin();
  EXPECT_EQ(changes, (QList<std::pair<quint32, quint32>>{{3, 4}, {4, 3}}));
  EXPECT_THROW(await(client.noop()), std::logic_error); // only DONE or LOGOUT while idling
  auto done = client.done();
  // DONE carries no tag, as it continues a2 instead of starting a command. Finding nothing else
  // here also shows that the rejected NOOP wrote nothing.
  EXPECT_EQ(device.takeWritten(), "DONE\r\n");
  device.serverSends("a2 OK Idle completed\r\n");
  await(std::move(done));
  EXPECT_FALSE(client.isIdling());
}

TEST_F(ImapClientScripted, disconnectInsideALiteralFailsTheCommandAndSignalsLoss) {
  connect();
  bool lost = false;
  QObject::connect(&client, &ImapClient::connectionLost, [&] { lost = true; });
  auto task = client.uidFetch(QStringLiteral("5"), QStringLiteral("(UID BODY.PEEK[])"));
  // 15 of the 100 announced bytes arrive before the device closes, so the parser is still inside
  // the literal when the end comes. The partial message must not be delivered.
  device.serverSends("* 1 FETCH (UID 5 BODY[] {100}\r\nonly part of it");
  device.serverCloses();
  EXPECT_THROW(await(std::move(task)), ImapConnectionLost);
  EXPECT_TRUE(lost);
  EXPECT_FALSE(client.isConnected());
  // With the connection gone, a new command fails with the same type of error instead of waiting
  // for an answer.
  EXPECT_THROW(await(client.noop()), ImapConnectionLost);
}

TEST_F(ImapClientScripted, malformedAnswerFailsTheCommandAndClosesTheConnection) {
  connect();
  auto task = client.uidFetch(QStringLiteral("5"), QStringLiteral("(UID)"));
  // A body structure with a type but no subtype cannot be parsed. The well-formed a1 OK behind it
  // does not rescue the command: after a broken response the client gives up the whole connection.
  device.serverSends("* 1 FETCH (UID 5 BODYSTRUCTURE (\"text\"))\r\na1 OK\r\n");
  EXPECT_THROW(await(std::move(task)), ImapProtocolError);
  EXPECT_FALSE(client.isConnected());
}

TEST_F(ImapClientScripted, timesOutWhenServerIsSilent) {
  connect();
  client.setResponseTimeout(std::chrono::milliseconds(100));
  bool lost = false;
  QObject::connect(&client, &ImapClient::connectionLost, [&] { lost = true; });
  EXPECT_THROW(await(client.noop()), ImapTimeout);
  EXPECT_TRUE(lost);
  EXPECT_FALSE(client.isConnected());
}

// The time-out counts from the last sign of life: an answer whose pieces keep
// coming may take longer than the time-out as a whole, whether the pieces are
// whole responses or parts of one.
TEST_F(ImapClientScripted, aLongAnswerStillArrivingIsNoTimeout) {
  connect();
  client.setResponseTimeout(std::chrono::milliseconds(1000));
  auto task = client.uidFetch(QStringLiteral("1:3"), QStringLiteral("(UID BODY.PEEK[])"));
  const QList<QByteArray> pieces{"* 1 FETCH (UID 1)\r\n", "* 2 FETCH (UID 2)\r\n",
                                 "* 3 FETCH (UID 3 BODY[] {10}\r\nhalf ", "done!)\r\n"};
  // The loop sleeps four times and once more follows, so the answer takes about 2000 ms against a
  // time-out of 1000, while no single gap exceeds about 400. The last two pieces split one
  // literal: "half " and "done!" are 5 bytes each and make up the announced 10, so bytes in the
  // middle of a response must restart the clock too.
  for (const QByteArray &piece : pieces) {
    await(QCoro::sleepFor(std::chrono::milliseconds(400)));
    device.serverSends(piece);
  }
  await(QCoro::sleepFor(std::chrono::milliseconds(400)));
  device.serverSends("a1 OK Fetch completed\r\n");
  const QList<ImapFetchData> messages = await(std::move(task));
  ASSERT_EQ(messages.size(), 3);
  // The empty section name stands for BODY[], the whole message.
  EXPECT_EQ(messages[2].sectionData(""), QByteArray("half done!"));
}

TEST_F(ImapClientScripted, idleNotAcceptedInTimeIsATimeout) {
  connect();
  // The limit passed here is for the server's "+" alone; the general response time-out is left
  // untouched in this test.
  EXPECT_THROW(await(client.idle(std::chrono::milliseconds(100))), ImapTimeout);
}

TEST_F(ImapClientScripted, noAndBadCarryStatusCodeAndText) {
  connect();
  auto task = client.uidMove(QStringLiteral("1:3"), QStringLiteral("Archive"));
  EXPECT_EQ(device.takeWritten(), "a1 UID MOVE 1:3 \"Archive\"\r\n");
  device.serverSends("a1 NO [TRYCREATE] Mailbox doesn't exist: Archive\r\n");
  try {
    await(std::move(task));
    FAIL();
  } catch (const ImapCommandError &e) {
    EXPECT_EQ(e.status(), ImapResponse::Status::No);
    EXPECT_EQ(e.code().name, "TRYCREATE");
    EXPECT_EQ(e.serverText(), QStringLiteral("Mailbox doesn't exist: Archive"));
  }
  auto bad = client.noop();
  // BAD raises the same type as NO, so a handler that must tell them apart has to look at
  // status(). Neither closes the connection.
  device.serverSends("a2 BAD Error in IMAP command\r\n");
  EXPECT_THROW(await(std::move(bad)), ImapCommandError);
  EXPECT_TRUE(client.isConnected());
}

TEST_F(ImapClientScripted, moveReadsCopyUidFromTheUntaggedOk) {
  connect();
  auto task = client.uidMove(QStringLiteral("4"), QStringLiteral("Trash"));
  // COPYUID lists the UIDVALIDITY of the target folder, the source UIDs and the target UIDs:
  // message 4 became 100. It comes on an untagged OK before the tagged one, which has no code, so
  // the result must be gathered while the command runs.
  device.serverSends("* OK [COPYUID 9 4 100] Moved\r\n* 1 EXPUNGE\r\na1 OK Done\r\n");
  const ImapCopyResult result = await(std::move(task));
  ASSERT_TRUE(result.copyUid);
  EXPECT_EQ(result.copyUid->targetUids, QList<quint32>{100});
}

TEST_F(ImapClientScripted, appendSendsFlagsDateAndTheMessageAsALiteral) {
  connect();
  // The message is 20 bytes long with its line ends. As LITERAL+ is offered, {20+} lets it follow
  // at once without waiting for "+", and one more line break after it ends the command. The offset
  // of -5 * 3600 seconds is written as -0500.
  auto task = client.append(QStringLiteral("Sent"), "Subject: x\r\n\r\nbody\r\n", {"\\Seen"},
                            QDateTime(QDate(2025, 1, 5), QTime(9, 3, 4), QTimeZone(-5 * 3600)));
  EXPECT_EQ(device.takeWritten(),
            "a1 APPEND \"Sent\" (\\Seen) \"05-Jan-2025 09:03:04 -0500\" {20+}\r\nSubject: x\r\n\r\nbody\r\n\r\n");
  device.serverSends("a1 OK [APPENDUID 5 12] Append completed\r\n");
  const ImapAppendResult result = await(std::move(task));
  ASSERT_TRUE(result.appendUid);
  EXPECT_EQ(result.appendUid->uids, QList<quint32>{12});
}

TEST_F(ImapClientScripted, closeQuietlyGivesUpOnASilentLogout) {
  connect();
  // The scripted server never answers the LOGOUT. The call must return after the 50 ms without
  // throwing, and the connection must be closed regardless.
  await(client.closeQuietly(std::chrono::milliseconds(50)));
  EXPECT_EQ(device.written(), "a1 LOGOUT\r\n");
  EXPECT_FALSE(client.isConnected());
}

TEST_F(ImapClientScripted, greetingByeRefusesTheConnection) {
  // Does not use the fixture's connect(), which expects the connection to succeed.
  device.serverSends("* BYE Too many connections\r\n");
  EXPECT_THROW(await(client.connectToDevice(&device)), ImapConnectError);
}

// STARTTLS is required when asked for: a server that does not offer it, or
// refuses it, fails the connection before any login could go out in clear.
struct StartTlsRow {
  const char *name;
  QByteArray greeting;
  QByteArray capabilityAnswer; // to "a1 CAPABILITY", when the greeting lists none
  QByteArray startTlsAnswer;
};
// Found by GoogleTest through argument-dependent lookup; a failing case is then shown by its name
// instead of a dump of the struct.
void PrintTo(const StartTlsRow &row, std::ostream *os) { *os << row.name; }

class ImapStartTlsRequired : public ::testing::TestWithParam<StartTlsRow> {};

TEST_P(ImapStartTlsRequired, failsToConnect) {
  const StartTlsRow row = GetParam();
  // No port is given to listen(), so the system picks a free one and the test passes it on through
  // serverPort().
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  QByteArray received;
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    QTcpSocket *peer = server.nextPendingConnection();
    peer->write(row.greeting);
    // The peer pointer is captured by value because it is a local of the outer handler, which has
    // returned by the time data arrives. The other captures belong to the test body.
    QObject::connect(peer, &QTcpSocket::readyRead, [&, peer] {
      // Collected across reads, because TCP may deliver one command in several pieces; the checks
      // below match only once the line is complete.
      received += peer->readAll();
      if (received.endsWith("CAPABILITY\r\n")) peer->write(row.capabilityAnswer);
      if (received.endsWith("STARTTLS\r\n")) peer->write(row.startTlsAnswer);
    });
  });
  ImapClient client;
  client.setResponseTimeout(std::chrono::seconds(5));
  EXPECT_THROW(
      await(client.connectToServer(QStringLiteral("127.0.0.1"), server.serverPort(), ImapClient::Security::StartTls)),
      ImapConnectError);
  EXPECT_FALSE(received.contains("LOGIN"));
  EXPECT_FALSE(client.isConnected());
}

// The first two rows never offer STARTTLS, once in the greeting and once in the answer to
// CAPABILITY. In "refused" the greeting already lists it, so STARTTLS is the first command and its
// NO carries tag a1. An empty answer means that the server sends nothing at that step.
INSTANTIATE_TEST_SUITE_P(
    Servers, ImapStartTlsRequired,
    ::testing::Values(StartTlsRow{"notAnnounced", "* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] hi\r\n", {}, {}},
                      StartTlsRow{
                          "notInCapabilityAnswer", "* OK hi\r\n", "* CAPABILITY IMAP4rev1\r\na1 OK done\r\n", {}},
                      StartTlsRow{"refused", "* OK [CAPABILITY IMAP4rev1 STARTTLS] hi\r\n", {}, "a1 NO not now\r\n"},
                      StartTlsRow{"greetingBye", "* BYE busy\r\n", {}, {}}),
    test::byRowName);

} // namespace
} // namespace olvik::test
