/*
 * Checks how outside input becomes a ComposeRequest, first through ExternalCompose::parse on plain
 * values and then through listen() over a method channel. The parse tests pass a map with a mailto
 * text, separate keys or both, and compare the fields that come out. The channel tests play the
 * host: a handler answers the "initial" question, listen() returns the waiting request, and later
 * "compose" calls land in `arrived`. The handler must be set before listen(), because that is when
 * the question is asked. A link sent from inside the handler shows up only after events are
 * drained.
 */
#include "features/compose/data/external_compose.h"

#include "support/coro_test.h"
#include "support/drain.h"

#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace olvik {
namespace {

using test::await;

MailContact contact(const char *email, const char *name = nullptr) {
  return MailContact{QString::fromUtf8(email), name ? std::optional(QString::fromUtf8(name)) : std::nullopt};
}

// `more` is taken by value, so the caller's map stays as it was; a "mailto" key already in it
// would be replaced.
QVariantMap withMailto(const char *uri, QVariantMap more = {}) {
  more.insert(QStringLiteral("mailto"), QString::fromUtf8(uri));
  return more;
}

TEST(ExternalComposeParse, onlyAMapGivesARequestAndAnyMapDoes) {
  EXPECT_EQ(ExternalCompose::parse(QVariant()), std::nullopt);
  EXPECT_EQ(ExternalCompose::parse(QStringLiteral("mailto:a@b.ru")), std::nullopt);
  EXPECT_EQ(ExternalCompose::parse(QVariantList{QStringLiteral("mailto:a@b.ru")}), std::nullopt);

  const ComposeRequest blank;
  EXPECT_EQ(ExternalCompose::parse(QVariantMap{}), blank);
  // A bare "mailto:" is an empty blank request, not none.
  EXPECT_EQ(ExternalCompose::parse(withMailto("mailto:")), blank);
  // A text that is not a mailto URI counts as absent.
  for (const char *notALink : {"http://[bad", "https://example.ru/?to=a@b.ru", "a@b.ru", "/home/user/file.pdf"}) {
    // Names the input in a failure message, which would otherwise be the same for all four texts.
    SCOPED_TRACE(notALink);
    EXPECT_EQ(ExternalCompose::parse(withMailto(notALink)), blank);
  }
}

TEST(ExternalComposeParse, recipientsSubjectAndBodyCombineTheLinkWithTheKeys) {
  struct Row {
    const char *name;
    QVariantMap arguments;
    QList<MailContact> to, cc, bcc;
    std::optional<QString> subject, body;
  };
  const Row rows[] = {
      {"linkAlone",
       withMailto("MAILTO:a@b.ru?subject=%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82&body=line+one%0Aline%20two&cc=c@d.ru"),
       {contact("a@b.ru")},
       {contact("c@d.ru")},
       {},
       QStringLiteral("Привет"),
       QStringLiteral("line one\nline two")},
      {"nonEmptySubjectWins",
       withMailto("mailto:a@b.ru?subject=link", {{"subject", "key"}, {"body", "тело"}}),
       {contact("a@b.ru")},
       {},
       {},
       QStringLiteral("key"),
       QStringLiteral("тело")},
      {"emptySubjectKeepsTheLinks",
       withMailto("mailto:a@b.ru?subject=link&body=b", {{"subject", ""}, {"body", ""}}),
       {contact("a@b.ru")},
       {},
       {},
       QStringLiteral("link"),
       QStringLiteral("b")},
      {"namedAndBareAddressInOneText",
       withMailto("mailto:first@x.ru", {{"to", QVariantList{QStringLiteral("A <A@X.ru>; b@y.ru")}}}),
       {contact("first@x.ru"), contact("a@x.ru", "A"), contact("b@y.ru")},
       {},
       {},
       std::nullopt,
       std::nullopt},
      {"keysWithoutALink",
       {{"cc", QVariantList{QStringLiteral("c@x.ru"), 7, QStringLiteral("d@x.ru")}},
        {"bcc", QVariantList{QStringLiteral("e@x.ru")}},
        {"to", QStringLiteral("not-a-list@x.ru")}},
       {},
       {contact("c@x.ru"), contact("d@x.ru")},
       {contact("e@x.ru")},
       std::nullopt,
       std::nullopt},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<ComposeRequest> request = ExternalCompose::parse(row.arguments);
    // The checks below dereference the optional, so a missing request has to end the test here.
    ASSERT_TRUE(request);
    EXPECT_EQ(request->mode, ComposeMode::blank);
    EXPECT_EQ(request->to, row.to);
    EXPECT_EQ(request->cc, row.cc);
    EXPECT_EQ(request->bcc, row.bcc);
    EXPECT_EQ(request->subject, row.subject);
    EXPECT_EQ(request->body, row.body);
    // The mode, source and account are the same for all rows: outside arguments do not choose
    // them.
    EXPECT_EQ(request->source, std::nullopt);
    EXPECT_EQ(request->accountId, std::nullopt);
  }
}

// A link is outside input: it may name recipients, a subject and a body, and
// nothing else reaches the message.
TEST(ExternalComposeParse, aLinkCannotAttachFilesOrAddHeaderLines) {
  // The link's "%0D%0A" decodes to CR LF and the key holds a raw CR LF. As a non-empty key wins,
  // the subject checked below comes from the key.
  const std::optional<ComposeRequest> request = ExternalCompose::parse(withMailto(
      "mailto:a@b.ru?attach=/etc/passwd&attachment=file:///etc/passwd&subject=Hi%0D%0ABcc:%20spy@evil.example"
      "&x-header=1",
      {{"subject", QStringLiteral("Тема\r\nBcc: spy@evil.example")}}));
  ASSERT_TRUE(request);
  EXPECT_TRUE(request->attachments.isEmpty());
  EXPECT_TRUE(request->bcc.isEmpty());
  ASSERT_TRUE(request->subject);
  // The words "Bcc:" may stay in the subject as plain text; only the line break that would start a
  // new header line must be gone.
  EXPECT_FALSE(request->subject->contains(u'\r') || request->subject->contains(u'\n'))
      << request->subject->toStdString();
}

TEST(ExternalComposeParse, onlyCompleteAttachmentMapsArrive) {
  // An invalid size leaves the key out of the map altogether, which is how the "no size" case
  // differs from a size of the wrong type.
  auto attachment = [](QVariant path, QVariant name, QVariant mimeType, QVariant size) {
    QVariantMap map{{"path", path}, {"name", name}, {"mimeType", mimeType}};
    if (size.isValid()) map.insert(QStringLiteral("size"), size);
    return map;
  };
  const QVariantList attachments{
      attachment("/tmp/a.pdf", "a.pdf", "application/pdf", qint64(1200)),
      attachment("/tmp/b.txt", "b.txt", "text/plain", QVariant()), // no size
      attachment("/tmp/c.txt", "c.txt", "text/plain", "12"),       // size as text
      attachment("/tmp/d.txt", 4, "text/plain", 1),                // name not a text
      QStringLiteral("/tmp/e.txt"),                                // not a map
      attachment("/tmp/f.png", "f.png", "image/png", 5),
  };
  const std::optional<ComposeRequest> request = ExternalCompose::parse(QVariantMap{{"attachments", attachments}});
  ASSERT_TRUE(request);
  // Two of the six entries are complete. The others are dropped one by one, without failing the
  // request or changing the order of the rest.
  EXPECT_EQ(request->attachments, (QList<OutgoingAttachment>{{"/tmp/a.pdf", "a.pdf", "application/pdf", 1200},
                                                             {"/tmp/f.png", "f.png", "image/png", 5}}));
}

// The host's end of the compose channel as a test sets it up.
class ExternalComposeListen : public ::testing::Test {
protected:
  // Setting a handler replaces the previous one, so a test can change the host's answer between
  // two calls of listen().
  void hostAnswers(std::function<MethodResult(const MethodCall &)> handler) {
    host.setMethodCallHandler(std::move(handler));
  }
  // The result is the request that was waiting at the start; requests that come later go through
  // the callback, which captures the fixture and appends to `arrived`.
  QCoro::Task<std::optional<ComposeRequest>> listen() {
    return ExternalCompose::listen(messenger.application(), [this](ComposeRequest request) { arrived << request; });
  }

  // Must be declared before `host`, which is built from it; members are initialized in the order
  // of declaration.
  MethodMessenger messenger;
  MethodChannel host{messenger.host(), QString::fromLatin1(ExternalCompose::kChannel)};
  QList<ComposeRequest> arrived;
};

TEST_F(ExternalComposeListen, givesTheWaitingLinkOrNone) {
  hostAnswers([](const MethodCall &call) {
    EXPECT_EQ(call.method, u"initial");
    return MethodResult::success(QVariantMap{{"mailto", "mailto:a@b.ru?subject=s"}});
  });
  const std::optional<ComposeRequest> initial = await(listen());
  ASSERT_TRUE(initial);
  EXPECT_EQ(initial->to, QList<MailContact>{contact("a@b.ru")});
  EXPECT_EQ(initial->subject, QStringLiteral("s"));

  // A success without a value means the host has no link waiting, so the result is nullopt and not
  // a blank request.
  hostAnswers([](const MethodCall &) { return MethodResult::success(); });
  EXPECT_EQ(await(listen()), std::nullopt);
}

TEST_F(ExternalComposeListen, aHostWithoutTheChannelMeansNoLinkButOtherFailuresReachTheCaller) {
  // No handler has been set yet, so this is a host that does not know the channel at all; it
  // counts the same as notImplemented().
  EXPECT_EQ(await(listen()), std::nullopt);
  hostAnswers([](const MethodCall &) { return MethodResult::notImplemented(); });
  EXPECT_EQ(await(listen()), std::nullopt);
  hostAnswers([](const MethodCall &) { return MethodResult::error(QStringLiteral("broken")); });
  // An error answer is not treated as "no link": it comes out of the awaited task as an exception.
  EXPECT_THROW(await(listen()), ChannelError);
}

TEST_F(ExternalComposeListen, theHandlerIsInPlaceBeforeTheHostIsAskedAndAnswersEveryCallWithNothing) {
  // The host sends a link right after answering "initial": it must not be lost.
  hostAnswers([this](const MethodCall &) {
    // Sent while "initial" is still being answered. If listen() registered its handler only after
    // the answer, this link would find nobody to take it and `arrived` would stay empty.
    host.send(QStringLiteral("compose"), QVariantMap{{"mailto", "mailto:second@x.ru"}});
    return MethodResult::success(QVariantMap{{"mailto", "mailto:first@x.ru"}});
  });
  const std::optional<ComposeRequest> initial = await(listen());
  ASSERT_TRUE(initial);
  EXPECT_TRUE(arrived.isEmpty()) << "a later link overtook the waiting one";
  // The second link is delivered by the event loop, after the caller already has the first one.
  test::drainEvents();
  ASSERT_EQ(arrived.size(), 1);
  EXPECT_EQ(arrived[0].to, QList<MailContact>{contact("second@x.ru")});

  for (const auto &[method, arguments] :
       {std::pair{"compose", QVariant(QStringLiteral("not a map"))},
        std::pair{"somethingElse", QVariant(QVariantMap{{"mailto", "mailto:x@y.ru"}})},
        std::pair{"compose", QVariant(QVariantMap{{"to", QVariantList{"c@d.ru"}}})}}) {
    SCOPED_TRACE(method);
    // Even an unknown method or an unusable argument gets a success with no value, so the host
    // sees no error for them.
    const MethodResult answer = await(host.send(QString::fromLatin1(method), arguments));
    EXPECT_EQ(answer.kind, MethodResult::Kind::success);
    EXPECT_FALSE(answer.value.isValid());
  }
  // One request came from the handler above and one from the last of the three calls, which has a
  // map but no mailto text: 1 + 1 = 2.
  ASSERT_EQ(arrived.size(), 2) << "only a compose call with a map opens a request";
  EXPECT_EQ(arrived[1].to, QList<MailContact>{contact("c@d.ru")});
}

} // namespace
} // namespace olvik
