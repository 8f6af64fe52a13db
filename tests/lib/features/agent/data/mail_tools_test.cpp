/*
 * Tests here call mail tools the way an agent does, with JSON arguments in and JSON or an error
 * text out, over a fake mail server, a local cache and an outbox. deliver() puts a message on the
 * server and synchronises it into the cache; call() then finds a tool by name and awaits its
 * handler; the test checks the reply, the cache or the recorded remote calls. The tools read
 * accounts and body through lambdas at call time, so a test may change either between calls.
 */
#include "features/agent/data/mail_tools.h"

#include "features/compose/data/outbox_controller.h"
#include "features/mail/data/mail_actions.h"
#include "support/fake_remote_sync.h"
#include "support/scripted_sender.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace olvik::test {
namespace {

using Json = json::Json;

class MailToolsTest : public FakeRemoteSyncTest {
protected:
  void SetUp() override {
    FakeRemoteSyncTest::SetUp();
    accounts = {testAccount("a", QStringLiteral("me@olvik.test"))};
    account = accounts.first();
    actions = std::make_unique<MailActions>(MailActions::Services{[this] { return accounts; }, cache.get(), &gateway,
                                                                  sync.get(), classification.get(), &clock});
    // The body loader answers with the body field whichever message is asked for, so a test sets
    // that field before read_message.
    tools = std::make_unique<MailTools>(MailTools::Services{[this] { return accounts; }, cache.get(), sync.get(),
                                                            actions.get(), &outbox,
                                                            [this](MessageItem item) -> QCoro::Task<MessageBody> {
                                                              loaded.append(item.ref);
                                                              co_return body;
                                                            }});
    for (const auto &[path, role] : QList<std::pair<const char *, MailboxRole>>{{"INBOX", MailboxRole::inbox},
                                                                                {"Sent", MailboxRole::sent},
                                                                                {"Trash", MailboxRole::trash},
                                                                                {"Archive", MailboxRole::archive},
                                                                                {"Work/Deep", MailboxRole::other}}) {
      FakeFolder folder;
      folder.folder = RemoteFolder{path, path, role};
      folder.uidValidity = 5;
      // The first message delivered to a folder gets uid 10, hence a/10/INBOX and also a/10/Trash
      // within one test.
      folder.uidNext = 10;
      mailbox->folders.append(folder);
    }
  }
  // Waits for a running synchronisation to end before the fields it may use are destroyed.
  void TearDown() override {
    EXPECT_TRUE(spinUntil([&] { return !status.state(account.id).syncing; }));
  }

  // Delivers to the server and synchronises, as the application would have.
  void deliver(const QString &path, MailSummary summary) {
    mailbox->deliver(path, std::move(summary));
    await(sync->syncAccount(account));
    // The target may be a folder other than the inbox, so it gets its own pass. The path must be
    // one that SetUp created, because its role is looked up there.
    await(sync->syncFolder(account, MailFolder{account.id, path, path, mailbox->at(path).folder.role, 0}));
    // Drops the calls made by the setup, so later counts cover only what the tool itself sent.
    remote.calls.clear();
  }

  // Looks in the full catalogue, so the changing tools are reachable too. The await happens inside
  // the loop, which keeps the tool and its handler alive until the task ends. An unknown name
  // throws, and failure() would report it with the "other" prefix.
  Json call(const char *name, const char *arguments = "{}") {
    for (const McpTool &tool : tools->tools(true))
      if (tool.name == QLatin1String(name)) return await(tool.handler(Json::parse(arguments)));
    throw std::logic_error("no such tool");
  }
  // The text of the failure a call ends with.
  QString failure(const char *name, const char *arguments) {
    // An McpToolError comes back as its bare text, while another std::exception gets the "other"
    // prefix, so a test can tell a message meant for the agent from other failures. Success has
    // its own text, so a call that should fail can't pass unnoticed.
    try {
      call(name, arguments);
    } catch (const McpToolError &error) {
      return error.message();
    } catch (const std::exception &error) {
      return QStringLiteral("other: ") + QString::fromUtf8(error.what());
    }
    return QStringLiteral("no failure");
  }

  // Fields are destroyed in reverse order, so tools goes before actions and outbox, to which it
  // was given pointers, and outbox goes before sender.
  ScriptedSender sender;
  OutboxController outbox{sender, clock};
  std::unique_ptr<MailActions> actions;
  std::unique_ptr<MailTools> tools;
  MessageBody body;
  QList<MessageRef> loaded;
};

QStringList toolNames(const QList<McpTool> &tools) {
  QStringList list;
  for (const McpTool &tool : tools) list << tool.name;
  return list;
}

TEST_F(MailToolsTest, offersSixReadingToolsAndTheFiveChangingOnesOnlyWhenAllowed) {
  const QStringList reading{"list_accounts", "list_messages", "search_messages",
                            "read_message",  "recent_codes",  "refresh"};
  // Comparing lists pins the order as well as the names, and the next test picks tools by index
  // from it.
  EXPECT_EQ(toolNames(tools->tools(false)), reading);
  const QStringList changing{"send_message", "mark_read", "archive", "trash", "set_category"};
  EXPECT_EQ(toolNames(tools->tools(true)), reading + changing);
  for (const McpTool &tool : tools->tools(true)) {
    SCOPED_TRACE(tool.name.toStdString());
    EXPECT_EQ(tool.readOnlyHint, reading.contains(tool.name));
    EXPECT_EQ(tool.destructiveHint, tool.name == QLatin1String("trash"));
  }
}

TEST_F(MailToolsTest, schemasAndTextsStandAsAgentsReadThem) {
  const QList<McpTool> list = tools->tools(true);
  // Parsing and dumping the expected text removes its line breaks and indents but keeps the key
  // order, so the comparison is exact about order.
  EXPECT_EQ(
      list[1].toJson().dump(),
      Json::parse(
          R"({"name":"list_messages","title":"Письма","description":"Последние письма. Без folder — «Входящие» всех ящиков (или одного, с account_id), можно по категории. С folder — папка ящика: inbox, sent, drafts, archive, trash, junk или путь папки.",
              "inputSchema":{"type":"object","properties":{
                "account_id":{"type":"string","description":"Ящик из list_accounts; нет — все ящики"},
                "category":{"type":"string","enum":["important","codes","notifications","newsletters","spam"],"description":"Категория «Входящих»; нет — все, кроме спама"},
                "folder":{"type":"string","description":"Роль или путь папки; нужен account_id"},
                "unread_only":{"type":"boolean"},
                "limit":{"type":"integer","minimum":1,"maximum":100,"description":"Сколько писем, по умолчанию 20"}},
                "additionalProperties":false},
              "annotations":{"title":"Письма","readOnlyHint":true,"destructiveHint":false,"openWorldHint":false}})")
          .dump());
  // Six reading tools take indexes 0 to 5, so 7 is mark_read and 9 is trash.
  EXPECT_EQ(list[7].inputSchema.dump(), Json::parse(R"({"type":"object","properties":{
                "ids":{"type":"array","items":{"type":"string","description":"id письма из list_messages или search_messages"},"minItems":1},
                "read":{"type":"boolean","description":"false — новыми"}},"required":["ids"],"additionalProperties":false})")
                                            .dump());
  EXPECT_EQ(list[0].inputSchema.dump(), R"({"type":"object","properties":{},"additionalProperties":false})");
  EXPECT_EQ(list[9].description,
            QStringLiteral("Перенести письма в корзину. Навсегда не удаляет: письма из корзины пропускаются."));
}

TEST_F(MailToolsTest, messageIdsSplitAfterTheSecondSlashOnly) {
  EXPECT_EQ(MailTools::messageId(MessageRef{"a", "Work/Deep", 12}), QStringLiteral("a/12/Work/Deep"));
  // Account and uid end at the first and second slash and the rest is the path, so a/12/Work/Deep
  // keeps its inner slash. A uid that isn't a number, or a missing path, gives no reference.
  const std::pair<const char *, std::optional<MessageRef>> cases[] = {
      {"a/12/Work/Deep", MessageRef{"a", "Work/Deep", 12}},
      {"a/12/INBOX", MessageRef{"a", "INBOX", 12}},
      {"a/x/INBOX", std::nullopt},
      {"a/12", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto &[id, ref] : cases) {
    SCOPED_TRACE(id);
    EXPECT_EQ(MailTools::parseMessageId(QString::fromLatin1(id)), ref);
  }
}

TEST_F(MailToolsTest, briefObjectsKeepTheirKeysInOrderAndLeaveOutWhatDoesNotApply) {
  MailSummary summary = fakeSummary(QStringLiteral("Счёт"), QStringLiteral("shop@example.org"));
  summary.preview = QStringLiteral("Оплатите до пятницы");
  summary.flagged = true;
  summary.hasAttachments = true;
  summary.date = QDateTime(QDate(2026, 3, 1), QTime(9, 30, 5, 250));
  deliver(QStringLiteral("INBOX"), summary);
  const Json messages = call("list_messages")["messages"];
  ASSERT_EQ(messages.size(), 1u);
  Json expected = Json::parse(R"({"id":"a/10/INBOX","account":"me@olvik.test","folder":"inbox",
      "from":{"email":"shop@example.org"},"subject":"Счёт","date":"2026-03-01T09:30:05.250",
      "preview":"Оплатите до пятницы","unread":true,"flagged":true})");
  // The test doesn't set a category, so its value is taken from the reply and only its place,
  // between flagged and has_attachments, is checked. A sender without a name has no name key.
  expected["category"] = messages[0]["category"];
  expected["has_attachments"] = true;
  EXPECT_EQ(messages[0].dump(), expected.dump());
}

TEST_F(MailToolsTest, listMessagesHoldsTheLimitAndFiltersUnreadBeforeIt) {
  for (int i = 0; i < 3; ++i) {
    MailSummary summary = fakeSummary(QStringLiteral("Письмо %1").arg(i), QStringLiteral("friend@example.org"),
                                      1'700'000'000'000 + i * 1000);
    // The newest message is the only read one. With unread_only and limit 1, cutting first would
    // leave just message 2 and then filter it out; filtering first gives message 1, as checked
    // below.
    summary.seen = i == 2;
    mailbox->deliver(QStringLiteral("INBOX"), summary);
  }
  await(sync->syncAccount(account));
  // A number outside the range is adjusted, not refused: 0 gives one message, and 1000 returns the
  // three there are. Fractions are dropped, so 2.9 gives two. A string isn't converted and fails.
  EXPECT_EQ(call("list_messages", R"({"limit":0})")["messages"].size(), 1u);
  EXPECT_EQ(call("list_messages", R"({"limit":2.9})")["messages"].size(), 2u);
  EXPECT_EQ(call("list_messages", R"({"limit":1000})")["messages"].size(), 3u);
  const Json unread = call("list_messages", R"({"unread_only":true,"limit":1})")["messages"];
  ASSERT_EQ(unread.size(), 1u);
  EXPECT_EQ(unread[0]["subject"], "Письмо 1");
  EXPECT_TRUE(failure("list_messages", R"({"limit":"5"})").startsWith(QStringLiteral("other: ")));
}

TEST_F(MailToolsTest, listMessagesOfAFolderSynchronisesItFirst) {
  // Synchronised before the delivery, so the new message is on the server only and the tool has to
  // fetch it.
  await(sync->syncAccount(account));
  mailbox->deliver(QStringLiteral("Work/Deep"), fakeSummary(QStringLiteral("Глубоко")));
  remote.calls.clear();
  const Json messages = call("list_messages", R"({"account_id":"a","folder":"Work/Deep"})")["messages"];
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["id"], "a/10/Work/Deep");
  EXPECT_EQ(messages[0]["folder"], "other");
  EXPECT_FALSE(remote.calls.filter(QStringLiteral("Work/Deep")).isEmpty());
  EXPECT_EQ(call("list_messages", R"({"account_id":"a","folder":"archive"})")["messages"].size(), 0u);
}

TEST_F(MailToolsTest, failuresSpeakToTheAgent) {
  await(sync->syncAccount(account));
  const std::tuple<const char *, const char *, QString> cases[] = {
      {"list_messages", R"({"account_id":"zz"})", QStringLiteral("Ящика zz нет — смотри list_accounts")},
      {"list_messages", R"({"folder":"sent"})", QStringLiteral("Для папки нужен account_id")},
      {"list_messages", R"({"account_id":"a","folder":"Nope"})",
       QStringLiteral("Папки Nope нет. Есть: INBOX, Sent, Trash, Archive, Work/Deep")},
      {"read_message", R"({"id":"a/x/INBOX"})",
       QStringLiteral("Письма a/x/INBOX нет — возьми id из list_messages или search_messages")},
      {"read_message", R"({"id":"a/99/INBOX"})",
       QStringLiteral("Письма a/99/INBOX нет — возьми id из list_messages или search_messages")},
      {"mark_read", R"({"ids":[]})", QStringLiteral("Нужны ids")},
      {"archive", R"({})", QStringLiteral("Нужны ids")},
      {"search_messages", R"({"query":"   "})", QStringLiteral("Пустой запрос")},
      {"send_message", R"({"body":"x"})", QStringLiteral("Нужен хотя бы один адресат")},
      {"send_message", R"({"to":"not-an-address","body":"x"})", QStringLiteral("Нужен хотя бы один адресат")},
  };
  // A malformed id and a well-formed one without a message give the same text, as do missing and
  // empty ids. An unusable address doesn't count as a recipient, so that case ends like the one
  // with no address.
  for (const auto &[name, arguments, text] : cases) {
    SCOPED_TRACE(arguments);
    EXPECT_EQ(failure(name, arguments), text);
  }
  // Comes last because the tools read this list at call time, and the cases above need the
  // account.
  accounts.clear();
  EXPECT_EQ(failure("send_message", R"({"to":"x@example.org","body":"x"})"), QStringLiteral("Ящиков нет"));
}

TEST_F(MailToolsTest, readMessageGivesTextFromHtmlWhenThePlainPartIsBlankAndCutsLongText) {
  MailSummary summary = fakeSummary(QStringLiteral("Отчёт"));
  summary.to = {MailContact{QStringLiteral("me@olvik.test"), QStringLiteral("Я")}};
  summary.replyTo = MailContact{QStringLiteral("desk@example.org"), std::nullopt};
  deliver(QStringLiteral("INBOX"), summary);
  // The plain part holds only whitespace, so it counts as absent and the text comes from the HTML
  // with its tags removed.
  body = MessageBody{
      QStringLiteral("<p>Привет <b>мир</b></p>"),
      QStringLiteral("  \n "),
      {AttachmentInfo{QStringLiteral("2"), QStringLiteral("a.pdf"), QStringLiteral("application/pdf"), 42}}};
  const Json read = call("read_message", R"({"id":"a/10/INBOX"})");
  EXPECT_EQ(read["text"], "Привет мир");
  EXPECT_EQ(read["to"].dump(), R"([{"email":"me@olvik.test","name":"Я"}])");
  EXPECT_EQ(read["cc"].dump(), "[]");
  EXPECT_EQ(read["reply_to"].dump(), R"({"email":"desk@example.org"})");
  EXPECT_EQ(read["attachments"].dump(), R"([{"name":"a.pdf","type":"application/pdf","size":42}])");
  EXPECT_FALSE(read.contains("truncated"));
  EXPECT_TRUE(read["unread"].get<bool>()) << "reading leaves the message unread";

  // One character over the limit: 40,001 become 40,000 plus the ellipsis. The length is in QString
  // characters, not UTF-8 bytes, of which this letter takes two.
  body = MessageBody{std::nullopt, QString(40'001, u'я'), {}};
  const Json cut = call("read_message", R"({"id":"a/10/INBOX"})");
  EXPECT_EQ(QString::fromStdString(cut["text"].get<std::string>()), QString(40'000, u'я') + QStringLiteral("…"));
  EXPECT_TRUE(cut["truncated"].get<bool>());
}

TEST_F(MailToolsTest, aReplyGoesToTheSourceWithReAndIsHeldInTheOutbox) {
  MailSummary summary = fakeSummary(QStringLiteral("Встреча"), QStringLiteral("boss@example.org"));
  summary.to = {MailContact{QStringLiteral("me@olvik.test"), std::nullopt},
                MailContact{QStringLiteral("colleague@example.org"), std::nullopt}};
  summary.cc = {MailContact{QStringLiteral("cc@example.org"), std::nullopt}};
  deliver(QStringLiteral("INBOX"), summary);

  // With reply_all the source's sender comes first and its other recipients follow, minus the
  // account's own address, while cc stays separate. The body loses its trailing blanks before the
  // signature is added.
  const Json result = call("send_message", R"({"reply_to_id":"a/10/INBOX","body":"Буду  \n\n","reply_all":true})");
  EXPECT_EQ(result.dump(), Json::parse(R"({"scheduled":true,"from":"me@olvik.test",
      "to":["boss@example.org","colleague@example.org"],"subject":"Re: Встреча","sends_in_seconds":30})")
                               .dump());
  ASSERT_EQ(outbox.entries().size(), 1);
  const OutgoingMessage &held = outbox.entries().first().message;
  EXPECT_EQ(held.cc, (QList<MailContact>{MailContact{QStringLiteral("cc@example.org"), std::nullopt}}));
  EXPECT_TRUE(held.body.startsWith(QStringLiteral("Буду\n\n"))) << held.body.toStdString();
  EXPECT_TRUE(held.body.endsWith(QStringLiteral("Отправлено из Olvik")));
  ASSERT_TRUE(held.replyTo);
  EXPECT_EQ(held.replyTo->ref, (MessageRef{"a", "INBOX", 10}));
  EXPECT_EQ(sender.started, 0) << "nothing goes out before the countdown ends";
}

TEST_F(MailToolsTest, sendMessageParsesOneTextWithTwoAddressesAndKeepsAReSubject) {
  MailSummary summary = fakeSummary(QStringLiteral("RE: вопрос"), QStringLiteral("x@example.org"));
  deliver(QStringLiteral("INBOX"), summary);
  // One string may hold several addresses split by a semicolon, with or without a name, and the
  // addresses are lowercased.
  EXPECT_EQ(call("send_message", R"({"to":"Анна <Anna@Example.org>; bob@example.org","body":"Привет"})")["to"].dump(),
            R"(["anna@example.org","bob@example.org"])");
  // Without a to field the recipient comes from the source message. A reply prefix in capitals is
  // recognised too, so the subject doesn't grow into "Re: RE:".
  EXPECT_EQ(call("send_message", R"({"reply_to_id":"a/10/INBOX","body":"Да"})")["subject"], "RE: вопрос");
}

TEST_F(MailToolsTest, markReadWithOneBadIdChangesNothing) {
  deliver(QStringLiteral("INBOX"), fakeSummary(QStringLiteral("Одно")));
  // One missing id stops the whole batch: uid 10 is valid but stays unread because uid 77 doesn't
  // exist.
  EXPECT_EQ(failure("mark_read", R"({"ids":["a/10/INBOX","a/77/INBOX"]})"),
            QStringLiteral("Письма a/77/INBOX нет — возьми id из list_messages или search_messages"));
  EXPECT_FALSE(await(cache->message(MessageRef{"a", "INBOX", 10}))->summary.seen);
  EXPECT_EQ(call("mark_read", R"({"ids":["a/10/INBOX"]})").dump(), R"({"ok":true})");
  EXPECT_TRUE(await(cache->message(MessageRef{"a", "INBOX", 10}))->summary.seen);
}

TEST_F(MailToolsTest, trashSkipsWhatIsInTheTrashAndCommitsTheRestAtOnce) {
  mailbox->deliver(QStringLiteral("INBOX"), fakeSummary(QStringLiteral("Входящее")));
  deliver(QStringLiteral("Trash"), fakeSummary(QStringLiteral("Уже в корзине")));
  EXPECT_EQ(call("trash", R"({"ids":["a/10/INBOX","a/10/Trash"]})").dump(), R"({"done":1})");
  // The pattern takes in both kinds of removal, so one match here and no deleteForever below leave
  // exactly one move.
  EXPECT_EQ(remote.calls.filter(QRegularExpression("^(move|deleteForever) ")).size(), 1)
      << remote.calls.join("\n").toStdString();
  EXPECT_TRUE(remote.calls.filter(QStringLiteral("deleteForever")).isEmpty());
  EXPECT_FALSE(await(cache->message(MessageRef{"a", "INBOX", 10})));
}

TEST_F(MailToolsTest, archiveCommitsWithoutAnUndoWindow) {
  deliver(QStringLiteral("INBOX"), fakeSummary(QStringLiteral("В архив")));
  EXPECT_EQ(call("archive", R"({"ids":["a/10/INBOX"]})").dump(), R"({"done":1})");
  // The move is already recorded when the call returns, though the test never advances the clock,
  // so the tool can't be waiting for an undo period to pass.
  EXPECT_EQ(remote.calls.filter(QRegularExpression("^move ")).size(), 1) << remote.calls.join("\n").toStdString();
}

TEST_F(MailToolsTest, setCategoryRefusesAnUnknownName) {
  deliver(QStringLiteral("INBOX"), fakeSummary(QStringLiteral("Рассылка")));
  EXPECT_EQ(failure("set_category", R"({"id":"a/10/INBOX","category":"promo"})"),
            QStringLiteral("Нет такой категории"));
  EXPECT_EQ(call("set_category", R"({"id":"a/10/INBOX","category":"newsletters"})").dump(), R"({"ok":true})");
  EXPECT_EQ(await(cache->message(MessageRef{"a", "INBOX", 10}))->category, MailCategory::newsletters);
}

TEST_F(MailToolsTest, serverSearchThatFailsEverywhereIsAFailureNotAnEmptyResult) {
  deliver(QStringLiteral("INBOX"), fakeSummary(QStringLiteral("Счёт за март")));
  // Fails only the server search, so other remote calls keep working. The cache holds a matching
  // subject, yet the tool has to report the failure when the only account's server can't be
  // searched.
  remote.before = [](QString call) -> QCoro::Task<> {
    if (call.startsWith(QLatin1String("searchText"))) throw std::runtime_error("нет связи");
    co_return;
  };
  EXPECT_EQ(failure("search_messages", R"({"query":"счёт","server":true})"),
            QStringLiteral("other: Не удалось выполнить поиск на серверах: нет связи"));
  remote.before = nullptr;
  const Json found = call("search_messages", R"({"query":"счёт","server":true})");
  ASSERT_EQ(found["messages"].size(), 1u);
  EXPECT_EQ(found["messages"][0]["subject"], "Счёт за март");
}

} // namespace
} // namespace olvik::test
