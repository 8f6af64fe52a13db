/*
 * Runs SmtpClient against a device whose server side is scripted, to fix what a send reports for
 * each kind of server answer. Replies are mostly queued ahead in the order the client will consume
 * them, so a script has to match the client's commands one for one. A send ends in one of three
 * ways: a list of refused recipients, an error carrying the server's reply, or SmtpDeliveryUnknown
 * when the message was handed over but its fate is unclear.
 */
#include "fakes/scripted_device.h"
#include "smtp/smtp_client.h"
#include "smtp/smtp_error.h"
#include "support/coro_test.h"
#include "support/wait_until.h"

#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace olvik::test {
namespace {

// Greets the client on the device as a plain server would.
void greet(SmtpClient &client, ScriptedDevice &device) {
  // Queued before connecting: the 220 line is the server's greeting, and the two 250 lines form
  // one reply to the client's hello. It offers 8BITMIME and no other extension.
  device.serverSends("220 fake ESMTP\r\n250-fake\r\n250 8BITMIME\r\n");
  await(client.connectToDevice(&device));
  device.takeWritten();
}

// The client against a scripted server, for what a real server does not do on
// demand: lose or garble the reply to the final ".", take its time over it,
// answer out of order, or run out of room for recipients.
class SmtpClientScripted : public ::testing::Test {
protected:
  void SetUp() override { greet(client, device); }
  QCoro::Task<QList<SmtpRefusal>> sendTo(QStringList recipients) {
    return client.send(QStringLiteral("a@olvik.test"), std::move(recipients), "Subject: x\r\n\r\nbody\r\n");
  }
  // Waits for the lone "." that ends the message. From then on the next scripted reply is the
  // verdict on the whole message, not on an earlier command.
  bool dataWritten() {
    return waitUntil([&] { return device.written().contains("\r\n.\r\n"); });
  }

  // Declared before client, so it is destroyed after it; the client was given a pointer to this
  // device.
  ScriptedDevice device;
  SmtpClient client{QStringLiteral("relay.olvik.test")};
};

TEST_F(SmtpClientScripted, onlyAClearReplyToTheWholeMessageDecidesWhetherItWentOut) {
  enum class Outcome { sent, refused, unknown };
  struct Row {
    const char *name;
    std::function<void(ScriptedDevice &)> finalReply;
    Outcome outcome;
  };
  // A single well-formed 250 or 554 is a clear answer. The rest leave delivery open: a reply whose
  // lines disagree (250, then 451), text without a code, a 354 where none belongs, or a closed
  // connection.
  const Row rows[] = {
      {"accepted", [](ScriptedDevice &d) { d.serverSends("250 2.0.0 queued\r\n"); }, Outcome::sent},
      {"refused", [](ScriptedDevice &d) { d.serverSends("554 5.7.1 looks like spam\r\n"); }, Outcome::refused},
      {"connectionDropped", [](ScriptedDevice &d) { d.serverCloses(); }, Outcome::unknown},
      {"acceptedThenFailedInOneReply",
       [](ScriptedDevice &d) { d.serverSends("250-2.0.0 queued\r\n451 4.3.0 then lost\r\n"); }, Outcome::unknown},
      {"notAReply", [](ScriptedDevice &d) { d.serverSends("hello?\r\n"); }, Outcome::unknown},
      {"outOfOrder", [](ScriptedDevice &d) { d.serverSends("354 go on\r\n"); }, Outcome::unknown},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh pair for each row hides the fixture's members, since some rows leave the connection
    // closed or out of step.
    ScriptedDevice device;
    SmtpClient client(QStringLiteral("relay.olvik.test"));
    greet(client, device);
    // Answers MAIL FROM, RCPT TO and DATA in that order, which leaves just the final reply to the
    // row.
    device.serverSends("250 ok\r\n250 ok\r\n354 go\r\n");
    auto sending = client.send(QStringLiteral("a@olvik.test"), {QStringLiteral("b@olvik.test")}, "x\r\n");
    // The task is already running though nobody awaits it yet. Acting before the final "." is out
    // would test a failure at an earlier command, where the outcome is not in doubt.
    ASSERT_TRUE(waitUntil([&] { return device.written().contains("\r\n.\r\n"); }));
    row.finalReply(device);
    switch (row.outcome) {
    case Outcome::sent: EXPECT_TRUE(await(std::move(sending)).isEmpty()); break;
    case Outcome::refused:
      try {
        await(std::move(sending));
        ADD_FAILURE() << "no failure";
      } catch (const SmtpDeliveryUnknown &) {
        ADD_FAILURE() << "a refusal is a clear answer";
      } catch (const SmtpReplyError &error) {
        EXPECT_EQ(error.code(), 554);
      }
      break;
    case Outcome::unknown: EXPECT_THROW(await(std::move(sending)), SmtpDeliveryUnknown); break;
    }
  }
}

TEST_F(SmtpClientScripted, waitsForTheFinalReplyLongerThanForAnyOther) {
  EXPECT_GE(SmtpClient::kDataEndTimeout, std::chrono::minutes(10));
  // Set to a tenth of the 200 ms pause below, so the send would fail if the final reply were held
  // to this limit too.
  client.setResponseTimeout(std::chrono::milliseconds(20));
  device.serverSends("250 ok\r\n250 ok\r\n354 go\r\n");
  auto sending = sendTo({QStringLiteral("b@olvik.test")});
  ASSERT_TRUE(dataWritten());
  // A server still filtering the message: past every other command's limit.
  QTest::qWait(200);
  device.serverSends("250 2.0.0 queued\r\n");
  EXPECT_TRUE(await(std::move(sending)).isEmpty());
}

TEST_F(SmtpClientScripted, aPositiveReplyOutOfStepFailsBeforeTheMessageGoesOut) {
  // The third reply answers DATA, where 354 is the code that lets the message through. A 250 there
  // is positive but wrong, so the send must stop before writing any of the text.
  device.serverSends("250 ok\r\n250 ok\r\n250 2.0.0 ok\r\n");
  try {
    await(sendTo({QStringLiteral("b@olvik.test")}));
    ADD_FAILURE() << "no failure";
  } catch (const SmtpOutOfOrderReply &error) {
    EXPECT_EQ(error.code(), 250);
    EXPECT_EQ(error.serverText(), QStringLiteral("2.0.0 ok"));
  }
  EXPECT_FALSE(device.written().contains("Subject: x"));
}

TEST_F(SmtpClientScripted, aFullRecipientBufferMovesTheRestToAnotherTransaction) {
  QStringList recipients;
  for (int i = 1; i <= 150; ++i) recipients.append(QStringLiteral("r%1@olvik.test").arg(i));
  // Takes 100 recipients per transaction, and never r50.
  QByteArray replies = "250 ok\r\n";
  // One reply per recipient, r1 to r100, with r50 refused for good; 99 are taken.
  for (int i = 1; i <= 100; ++i) replies += i == 50 ? "550 5.1.1 no such user\r\n" : "250 ok\r\n";
  // The 452 answers r101. The client then finishes the first transaction with 354 and 250, and the
  // last 250 answers the second MAIL FROM. The loop below covers r101 again, up to r150.
  replies += "452 4.5.3 too many recipients\r\n354 go\r\n250 queued\r\n250 ok\r\n";
  for (int i = 101; i <= 150; ++i) replies += "250 ok\r\n";
  replies += "354 go\r\n250 queued\r\n";
  device.serverSends(replies);

  const QList<SmtpRefusal> refused = await(sendTo(recipients));
  // A 452 is not a refusal of r101 as long as a later transaction takes it, so r50 alone is
  // reported.
  ASSERT_EQ(refused.size(), 1);
  EXPECT_EQ(refused[0].recipient, QStringLiteral("r50@olvik.test"));
  EXPECT_EQ(refused[0].code, 550);
  const QByteArray written = device.written();
  EXPECT_EQ(written.count("MAIL FROM:"), 2);
  EXPECT_EQ(written.count("\r\nDATA\r\n"), 2);
  EXPECT_EQ(written.count("RCPT TO:<r101@olvik.test>"), 2); // refused with 452, then taken
  EXPECT_EQ(written.count("RCPT TO:<r150@olvik.test>"), 1);
  EXPECT_LT(written.indexOf("RCPT TO:<r100@olvik.test>"), written.indexOf("\r\nDATA\r\n"));
}

TEST_F(SmtpClientScripted, aServerThatTakesNoRecipientFailsTheMessage) {
  struct Row {
    const char *name;
    QByteArray replies;
    int code;
  };
  // With nobody accepted, opening another transaction would gain nothing, so even a 452 is final
  // here. When the refusals differ, 550 and then 551, the error carries the first code. The
  // closing 250 in that row answers a reset of the abandoned transaction.
  const Row rows[] = {
      {"fullAtOnce", "250 ok\r\n452 4.5.3 too many recipients\r\n", 452},
      {"everyoneRefused", "250 ok\r\n550 5.1.1 no\r\n551 5.1.1 no\r\n250 reset\r\n", 550},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedDevice device;
    SmtpClient client(QStringLiteral("relay.olvik.test"));
    greet(client, device);
    device.serverSends(row.replies);
    try {
      await(client.send(QStringLiteral("a@olvik.test"),
                        {QStringLiteral("b@olvik.test"), QStringLiteral("c@olvik.test")}, "x\r\n"));
      ADD_FAILURE() << "no failure";
    } catch (const SmtpReplyError &error) {
      EXPECT_EQ(error.code(), row.code);
    }
    EXPECT_FALSE(device.written().contains("DATA"));
  }
}

} // namespace
} // namespace olvik::test
