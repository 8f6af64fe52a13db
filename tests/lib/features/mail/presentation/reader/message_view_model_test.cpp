#include "features/mail/presentation/reader/message_view_model.h"

#include "features/compose/domain/compose_request.h"
#include "lib/features/mail/presentation/mail_state_fixture.h"
#include "support/drain.h"
#include "support/recording_navigator.h"

#include <QCoroFuture>
#include <QFile>
#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace olvik {
namespace {

using test::await;
using test::testAccount;
using test::waitUntil;

constexpr qint64 kReaderNow = 1'700'000'000'000;

class RecordingOpener final : public SystemOpener {
public:
  void openUrl(const QUrl &url) override { urls << url; }
  void openFile(const QString &path) override { files << path; }
  QList<QUrl> urls;
  QStringList files;
};

// The reader over a real cache, with every service it calls recorded; the
// fixture stands in for the message actions and the message loader itself.
class MessageViewModelTest : public test::MailStateTest, public MessageActionService, public MessageContent {
protected:
  void SetUp() override {
    MailStateTest::SetUp();
    accounts = {testAccount(QStringLiteral("a"), QStringLiteral("me@olvik.test"))};
  }

  // Lets the screens' detached work end while the recording fakes still exist.
  void TearDown() override {
    test::drain(*database);
    MailStateTest::TearDown();
  }

  // The reader's images, answered from the fixture's fields.
  class Images final : public MessageImages {
  public:
    explicit Images(MessageViewModelTest &test) : m_test(test) {}
    QCoro::Task<QString> withSavedImages(QString html) override {
      co_return html.replace(QStringLiteral("https://cdn.example.org/a.png"),
                             QStringLiteral("data:image/png;base64,AA"));
    }
    void saveImages(QString html) override { m_test.imagesSaved << html; }
    bool remoteImagesSetting() const override { return m_test.remoteImagesSetting; }
    bool offlineStorageEnabled() const override { return m_test.offlineEnabled; }

  private:
    MessageViewModelTest &m_test;
  };

  // The sheet, the category move and the snack bar reports, recorded.
  class Reports final : public ReaderActions {
  public:
    explicit Reports(MessageViewModelTest &test) : m_test(test) {}
    QCoro::Task<> moveToCategory(MessageItem item, MailCategory category) override {
      m_test.categoryMoves << qMakePair(item.ref.uid, category);
      co_return;
    }
    void showActions(MessageItem item, std::function<void()> onRemoved) override {
      m_test.sheets << item.ref.uid;
      m_test.sheetRemoved = std::move(onRemoved);
    }
    void showRemoval(std::shared_ptr<PendingRemoval> removal) override { m_test.removalsShown << removal; }
    void showError(std::exception_ptr) override { ++m_test.errorsShown; }
    void showText(const QString &text) override { m_test.texts << text; }
    void copyCode(const QString &code) override { m_test.texts << code; }

  private:
    MessageViewModelTest &m_test;
  };

  MessageScreenServices services() {
    MessageScreenServices s;
    s.lists = &state();
    s.content = this;
    s.images = &images;
    s.actions = this;
    s.readerActions = &reports;
    s.navigator = &navigator;
    s.opener = &opener;
    return s;
  }

  QCoro::Task<MessageBody> body(MessageItem item) override {
    bodiesLoaded << item.ref.key();
    if (bodyFailure) throw std::runtime_error("Нет связи");
    co_return bodies.value(item.ref.key());
  }
  QCoro::Task<AttachmentFile> downloadAttachment(MessageItem, AttachmentInfo attachment) override {
    co_return AttachmentFile{files.value(attachment.fetchId), attachment.mediaType};
  }

  QCoro::Task<> setSeen(MessageItem item, bool seen) override {
    if (seen) markedRead << item.ref.uid;
    co_return;
  }
  QCoro::Task<> setFlagged(MessageItem item, bool flagged) override {
    flags << qMakePair(item.ref.uid, flagged);
    co_return;
  }
  QCoro::Task<std::shared_ptr<PendingRemoval>> archive(MessageItem item) override {
    return removal(QStringLiteral("archive"), item, RemovalKind::archive);
  }
  QCoro::Task<std::shared_ptr<PendingRemoval>> trash(MessageItem item) override {
    return removal(QStringLiteral("trash"), item, RemovalKind::trash);
  }
  QCoro::Task<std::shared_ptr<PendingRemoval>> moveToInbox(MessageItem item) override {
    return removal(QStringLiteral("toInbox"), item, RemovalKind::toInbox);
  }
  // The reader offers neither spam moves nor the bare category move.
  QCoro::Task<std::shared_ptr<PendingRemoval>> markSpam(MessageItem item) override {
    return removal(QStringLiteral("spam"), item, RemovalKind::spam);
  }
  QCoro::Task<std::shared_ptr<PendingRemoval>> markNotSpam(MessageItem item) override {
    return removal(QStringLiteral("notSpam"), item, RemovalKind::notSpam);
  }
  QCoro::Task<> moveToCategory(MessageItem, MailCategory) override { co_return; }

  QCoro::Task<std::shared_ptr<PendingRemoval>> removal(QString what, MessageItem item, RemovalKind kind) {
    removals << what + u' ' + QString::number(item.ref.uid);
    if (removalGate) {
      QFuture<void> gate = removalGate->future();
      co_await gate;
    }
    auto nothing = []() -> QCoro::Task<> { co_return; };
    co_return PendingRemoval::make(kind, nothing, nothing);
  }

  std::unique_ptr<MessageViewModel> open(qint64 uid, const QString &mailbox = QStringLiteral("INBOX"),
                                         bool inPane = false) {
    auto vm = std::make_unique<MessageViewModel>(services(), MessageRef{QStringLiteral("a"), mailbox, uid}, inPane);
    return vm;
  }

  static MailSummary message(qint64 uid, qint64 dateMs, bool seen = false, std::optional<QString> thread = {}) {
    MailSummary s = summary(uid, dateMs);
    s.seen = seen;
    s.threadId = thread;
    s.messageId = QStringLiteral("<m%1@example.org>").arg(uid);
    return s;
  }

  void store(const QString &mailbox, MailboxRole role, QList<MailSummary> summaries,
             MailCategory category = MailCategory::important) {
    QList<ClassifiedSummary> records;
    for (const MailSummary &s : summaries) records.append({classified(category), s});
    await(cache->upsertMessages(QStringLiteral("a"), mailbox, role, 1, records));
  }

  static QString key(qint64 uid) { return MessageRef{QStringLiteral("a"), QStringLiteral("INBOX"), uid}.key(); }

  QHash<QString, MessageBody> bodies;
  QHash<QString, QString> files;
  bool bodyFailure = false;
  bool remoteImagesSetting = false;
  bool offlineEnabled = true;
  QStringList bodiesLoaded;
  QStringList imagesSaved;
  QList<qint64> markedRead;
  QList<QPair<qint64, bool>> flags;
  QStringList removals;
  std::shared_ptr<QPromise<void>> removalGate;
  QList<QPair<qint64, MailCategory>> categoryMoves;
  test::RecordingNavigator navigator;
  QList<std::pair<QString, QVariant>> &pushed = navigator.pushed;
  int &pops = navigator.pops;
  QList<std::shared_ptr<PendingRemoval>> removalsShown;
  int errorsShown = 0;
  QStringList texts;
  QList<qint64> sheets;
  std::function<void()> sheetRemoved;
  RecordingOpener opener;
  Images images{*this};
  Reports reports{*this};
};

TEST_F(MessageViewModelTest, aCachedMessageLoadsAndAMissingOneSaysItIsGone) {
  store(QStringLiteral("INBOX"), MailboxRole::inbox, {message(7, kReaderNow)});
  auto vm = open(7);
  EXPECT_NE(vm->state(), MessageViewModel::Missing);
  ASSERT_TRUE(waitUntil([&] { return vm->state() == MessageViewModel::Loaded; }));
  EXPECT_EQ(vm->subject(), QStringLiteral("Письмо 7"));

  auto gone = open(99);
  ASSERT_TRUE(waitUntil([&] { return gone->state() == MessageViewModel::Missing; }));
}

TEST_F(MessageViewModelTest, anEmptySubjectReadsNoSubject) {
  MailSummary s = message(7, kReaderNow);
  s.subject.clear();
  store(QStringLiteral("INBOX"), MailboxRole::inbox, {s});
  auto vm = open(7);
  ASSERT_TRUE(waitUntil([&] { return vm->state() == MessageViewModel::Loaded; }));
  EXPECT_EQ(vm->subject(), QStringLiteral("(без темы)"));
}

TEST_F(MessageViewModelTest, theBodyOfAMessageNoLongerCachedFailsWithMessageNotFound) {
  MessageBodyModel body(services(), MessageRef{QStringLiteral("a"), QStringLiteral("INBOX"), 42});
  ASSERT_TRUE(waitUntil([&] { return !body.loading(); }));
  EXPECT_EQ(body.failure(), QStringLiteral("Письмо не найдено"));
  EXPECT_FALSE(body.error().isEmpty());
  EXPECT_TRUE(bodiesLoaded.isEmpty());
}

TEST_F(MessageViewModelTest, anUnreadMessageIsMarkedReadOnceAcrossRebuilds) {
  store(QStringLiteral("INBOX"), MailboxRole::inbox, {message(7, kReaderNow)});
  auto vm = open(7);
  ASSERT_TRUE(waitUntil([&] { return markedRead.size() == 1; }));
  // The fake leaves the cache unread, so every rebuild still sees it unread.
  for (int i = 0; i < 3; ++i) {
    const bool shown = !vm->header().address.isEmpty();
    store(QStringLiteral("INBOX"), MailboxRole::inbox, {message(7, kReaderNow)});
    ASSERT_TRUE(waitUntil([&] { return vm->state() == MessageViewModel::Loaded && shown; }));
  }
  test::drain(*database);
  EXPECT_EQ(markedRead, QList<qint64>{7});
}

TEST_F(MessageViewModelTest, aSeenMessageIsNotMarkedAndLaterUnreadIsLeftUnread) {
  store(QStringLiteral("INBOX"), MailboxRole::inbox, {message(7, kReaderNow, true)});
  auto vm = open(7);
  ASSERT_TRUE(waitUntil([&] { return vm->state() == MessageViewModel::Loaded; }));
  // "Отметить непрочитанным" from the sheet of this very screen must stick.
  await(cache->setSeen(MessageRef{QStringLiteral("a"), QStringLiteral("INBOX"), 7}, false));
  ASSERT_TRUE(waitUntil([&] { return vm->item() && !vm->item()->summary.seen; }));
  test::drain(*database);
  EXPECT_TRUE(markedRead.isEmpty());
}

TEST_F(MessageViewModelTest, aThreadOfThreeOpenedInTheMiddleHasOneCardEachSideAndMarksTheOthersRead) {
  const QString thread = QStringLiteral("t1");
  store(QStringLiteral("INBOX"), MailboxRole::inbox,
        {message(1, kReaderNow - 120'000, false, thread), message(2, kReaderNow - 60'000, true, thread),
         message(3, kReaderNow, false, thread)});
  auto vm = open(2);
  ASSERT_TRUE(waitUntil([&] { return vm->threadBefore().size() == 1 && vm->threadAfter().size() == 1; }));
  EXPECT_EQ(vm->threadBefore().first().toMap().value(QStringLiteral("key")).toString(), key(1));
  EXPECT_EQ(vm->threadAfter().first().toMap().value(QStringLiteral("key")).toString(), key(3));
  ASSERT_TRUE(waitUntil([&] { return markedRead.size() == 2; }));
  std::sort(markedRead.begin(), markedRead.end());
  EXPECT_EQ(markedRead, (QList<qint64>{1, 3}));
  store(QStringLiteral("INBOX"), MailboxRole::inbox, {message(1, kReaderNow - 120'000, false, thread)});
  test::drain(*database);
  EXPECT_EQ(markedRead.size(), 2);
}

TEST_F(MessageViewModelTest, anExpandedThreadCardLoadsItsOwnBodyAndFollowsTheImagesButton) {
  const QString thread = QStringLiteral("t1");
  store(QStringLiteral("INBOX"), MailboxRole::inbox,
        {message(1, kReaderNow - 60'000, true, thread), message(2, kReaderNow, true, thread)});
  const QString remote = QStringLiteral(R"(<img src="https://cdn.example.org/a.png">)");
  bodies.insert(key(1), MessageBody{remote, std::nullopt, {}});
  auto vm = open(2);
  ASSERT_TRUE(waitUntil([&] { return vm->threadBefore().size() == 1; }));
  MessageBodyModel *card = vm->bodyFor(key(1));
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(vm->bodyFor(key(1)), card);
  ASSERT_TRUE(waitUntil([&] { return card->loaded(); }));
  EXPECT_TRUE(card->imagesButton());
  vm->showImages();
  EXPECT_FALSE(card->imagesButton());
  EXPECT_TRUE(card->remoteImagesAllowed());
}

TEST_F(MessageViewModelTest, aThreadOfOneShowsNoCards) {
  store(QStringLiteral("INBOX"), MailboxRole::inbox, {message(7, kReaderNow)});
  auto vm = open(7);
  QSignalSpy threadChanges(vm.get(), &MessageViewModel::threadChanged);
  ASSERT_TRUE(waitUntil([&] { return vm->state() == MessageViewModel::Loaded && markedRead.size() == 1; }))
      << int(vm->state()) << " marked " << markedRead.size();
  EXPECT_TRUE(vm->threadBefore().isEmpty());
  EXPECT_TRUE(vm->threadAfter().isEmpty());
  EXPECT_EQ(threadChanges.count(), 0);
}

TEST_F(MessageViewModelTest, theOwnMessageOfAThreadIsCalledYou) {
  const QString thread = QStringLiteral("t1");
  MailSummary mine = message(1, kReaderNow - 60'000, true, thread);
  mine.from = MailContact{QStringLiteral("ME@olvik.test"), QStringLiteral("Я сам")};
  store(QStringLiteral("INBOX"), MailboxRole::inbox, {mine, message(2, kReaderNow, true, thread)});
  auto vm = open(2);
  ASSERT_TRUE(waitUntil([&] { return vm->threadBefore().size() == 1; }));
  EXPECT_EQ(vm->threadBefore().first().toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Вы"));
}

TEST_F(MessageViewModelTest, aMessageInTheArchiveOffersTheInboxInsteadOfTheArchive) {
  store(QStringLiteral("Archive"), MailboxRole::archive, {message(5, kReaderNow, true)});
  store(QStringLiteral("INBOX"), MailboxRole::inbox, {message(7, kReaderNow, true)});
  auto archived = open(5, QStringLiteral("Archive"));
  auto inbox = open(7);
  ASSERT_TRUE(waitUntil(
      [&] { return archived->state() == MessageViewModel::Loaded && inbox->state() == MessageViewModel::Loaded; }));
  EXPECT_TRUE(archived->restoreOffered());
  EXPECT_FALSE(inbox->restoreOffered());
  archived->archiveOrRestore();
  inbox->archiveOrRestore();
  ASSERT_TRUE(waitUntil([&] { return removals.size() == 2; }));
  EXPECT_TRUE(removals.contains(QStringLiteral("toInbox 5")));
  EXPECT_TRUE(removals.contains(QStringLiteral("archive 7")));
}

TEST_F(MessageViewModelTest, deletingFromThePaneClosesItAndFromTheRoutePopsBothOfferingUndo) {
  store(QStringLiteral("INBOX"), MailboxRole::inbox, {message(7, kReaderNow, true)});
  auto pane = open(7, QStringLiteral("INBOX"), true);
  QSignalSpy closed(pane.get(), &MessageViewModel::closeRequested);
  ASSERT_TRUE(waitUntil([&] { return pane->state() == MessageViewModel::Loaded; }));
  pane->trash();
  ASSERT_TRUE(waitUntil([&] { return removalsShown.size() == 1; }));
  EXPECT_EQ(closed.count(), 1);
  EXPECT_EQ(pops, 0);
  EXPECT_EQ(removalsShown.first()->kind(), RemovalKind::trash);

  auto page = open(7);
  ASSERT_TRUE(waitUntil([&] { return page->state() == MessageViewModel::Loaded; }));
  page->trash();
  ASSERT_TRUE(waitUntil([&] { return removalsShown.size() == 2; }));
  EXPECT_EQ(pops, 1);
}

TEST_F(MessageViewModelTest, aRemovalThatEndsAfterTheScreenClosedStillOffersUndo) {
  store(QStringLiteral("INBOX"), MailboxRole::inbox, {message(7, kReaderNow, true)});
  removalGate = std::make_shared<QPromise<void>>();
  removalGate->start();
  auto vm = open(7);
  ASSERT_TRUE(waitUntil([&] { return vm->state() == MessageViewModel::Loaded; }));
  vm->trash();
  ASSERT_TRUE(waitUntil([&] { return removals.size() == 1; }));
  vm.reset();
  removalGate->finish();
  ASSERT_TRUE(waitUntil([&] { return removalsShown.size() == 1; }));
  EXPECT_EQ(pops, 0); // nothing left to close
}

TEST_F(MessageViewModelTest, aRemovalFromTheActionsSheetClosesTheScreen) {
  store(QStringLiteral("INBOX"), MailboxRole::inbox, {message(7, kReaderNow, true)});
  auto vm = open(7, QStringLiteral("INBOX"), true);
  QSignalSpy closed(vm.get(), &MessageViewModel::closeRequested);
  ASSERT_TRUE(waitUntil([&] { return vm->state() == MessageViewModel::Loaded; }));
  vm->showActions();
  ASSERT_EQ(sheets, QList<qint64>{7});
  sheetRemoved();
  EXPECT_EQ(closed.count(), 1);
  vm.reset();
  sheetRemoved(); // the screen is gone: nothing to close
}

TEST_F(MessageViewModelTest, choosingTheCurrentCategoryDoesNothing) {
  store(QStringLiteral("INBOX"), MailboxRole::inbox, {message(7, kReaderNow, true)}, MailCategory::codes);
  auto vm = open(7);
  ASSERT_TRUE(waitUntil([&] { return vm->state() == MessageViewModel::Loaded; }));
  vm->chooseCategory(QStringLiteral("codes"));
  vm->chooseCategory(QStringLiteral("nonsense"));
  vm->chooseCategory(QStringLiteral("newsletters"));
  ASSERT_TRUE(waitUntil([&] { return !categoryMoves.isEmpty(); }));
  test::drain(*database);
  EXPECT_EQ(categoryMoves, (QList<QPair<qint64, MailCategory>>{{7, MailCategory::newsletters}}));
}

TEST_F(MessageViewModelTest, replyAllIsOfferedForTwoAddressesAndRepliesCarryTheQuote) {
  MailSummary one = message(7, kReaderNow, true);
  one.to = {MailContact{QStringLiteral("me@olvik.test"), std::nullopt}};
  MailSummary two = message(8, kReaderNow, true);
  two.to = {MailContact{QStringLiteral("me@olvik.test"), std::nullopt}};
  two.cc = {MailContact{QStringLiteral("boris@example.org"), std::nullopt}};
  store(QStringLiteral("INBOX"), MailboxRole::inbox, {one, two});
  bodies.insert(key(8), MessageBody{QStringLiteral("<p>Привет</p>"),
                                    std::nullopt,
                                    {AttachmentInfo{QStringLiteral("2"), QStringLiteral("a.pdf"),
                                                    QStringLiteral("application/pdf"), 10}}});
  auto single = open(7);
  auto many = open(8);
  ASSERT_TRUE(waitUntil(
      [&] { return single->state() == MessageViewModel::Loaded && many->state() == MessageViewModel::Loaded; }));
  EXPECT_FALSE(single->replyAllOffered());
  EXPECT_TRUE(many->replyAllOffered());

  ASSERT_TRUE(waitUntil([&] { return many->body()->loaded(); }));
  many->reply(QStringLiteral("replyAll"));
  ASSERT_EQ(pushed.size(), 1);
  EXPECT_EQ(pushed[0].first, QStringLiteral("/compose"));
  const auto request = qvariant_cast<ComposeRequest>(pushed[0].second);
  EXPECT_EQ(request.mode, ComposeMode::replyAll);
  EXPECT_EQ(request.quotedText.value_or(QString()).trimmed(), QStringLiteral("Привет"));
  EXPECT_EQ(request.source, many->item());
  EXPECT_EQ(request.accountId, QStringLiteral("a"));
  EXPECT_EQ(request.sourceAttachments.size(), 1);
  EXPECT_TRUE(request.to.isEmpty() && request.cc.isEmpty() && request.bcc.isEmpty() && request.attachments.isEmpty());

  // A message whose body has neither text nor attachments quotes nothing.
  ASSERT_TRUE(waitUntil([&] { return single->body()->loaded(); }));
  single->reply(QStringLiteral("forward"));
  const auto early = qvariant_cast<ComposeRequest>(pushed.last().second);
  EXPECT_EQ(early.mode, ComposeMode::forward);
  EXPECT_TRUE(early.sourceAttachments.isEmpty());
  EXPECT_EQ(early.quotedText, QString());
}

TEST_F(MessageViewModelTest, linksGoToTheBrowserOrComposeAndOthersAreIgnored) {
  store(QStringLiteral("INBOX"), MailboxRole::inbox, {message(7, kReaderNow, true)});
  auto vm = open(7);
  vm->openLink(QUrl(QStringLiteral("https://example.org/a")));
  vm->openLink(QUrl(QStringLiteral("mailto:anna@example.org")));
  vm->openLink(QUrl(QStringLiteral("file:///etc/passwd")));
  vm->openLink(QUrl(QStringLiteral("javascript:alert(1)")));
  EXPECT_EQ(opener.urls, QList<QUrl>{QUrl(QStringLiteral("https://example.org/a"))});
  ASSERT_EQ(pushed.size(), 1);
  EXPECT_EQ(pushed[0].first, QStringLiteral("/compose"));
  const auto request = qvariant_cast<ComposeRequest>(pushed[0].second);
  EXPECT_EQ(request.mode, ComposeMode::blank);
  ASSERT_EQ(request.to.size(), 1);
  EXPECT_EQ(request.to[0].email, QStringLiteral("anna@example.org"));
  EXPECT_TRUE(opener.files.isEmpty());
}

TEST_F(MessageViewModelTest, aLinkThatIsNotWhatItLooksLikeWaitsForTheUsersAnswer) {
  store(QStringLiteral("INBOX"), MailboxRole::inbox, {message(7, kReaderNow, true)});
  auto vm = open(7);
  QSignalSpy asked(vm.get(), &MessageViewModel::linkQuestionChanged);

  vm->openLink(QUrl(QStringLiteral("https://login.t.example/x")), QStringLiteral("https://bank.example.com/login"));
  EXPECT_TRUE(opener.urls.isEmpty());
  EXPECT_EQ(vm->property("linkQuestion").toString(),
            QStringLiteral("Текст ссылки — «https://bank.example.com/login», но ведёт она на другой адрес.\n"
                           "Откроется: https://login.t.example/x"));
  vm->answerLink(false);
  EXPECT_TRUE(vm->property("linkQuestion").toString().isEmpty());
  EXPECT_TRUE(opener.urls.isEmpty());

  // Credentials are asked about and never handed on, even when the user goes ahead.
  vm->openLink(QUrl(QStringLiteral("https://user:secret@bank.example/a")));
  EXPECT_EQ(vm->property("linkQuestion").toString(),
            QStringLiteral("В ссылке есть имя пользователя или пароль, их не передадим.\n"
                           "Откроется: https://bank.example/a"));
  vm->answerLink(true);
  EXPECT_EQ(opener.urls, QList<QUrl>{QUrl(QStringLiteral("https://bank.example/a"))});
  EXPECT_EQ(asked.count(), 4);

  // Text that shows the link's own address opens at once; a second answer does nothing.
  vm->openLink(QUrl(QStringLiteral("https://bank.example/b")), QStringLiteral("bank.example"));
  vm->answerLink(true);
  EXPECT_EQ(opener.urls.size(), 2);
  EXPECT_EQ(asked.count(), 4);
}

TEST_F(MessageViewModelTest, theImagesButtonFollowsTheDirectSrcPatternAndInlinesSavedImages) {
  store(QStringLiteral("INBOX"), MailboxRole::inbox, {message(7, kReaderNow, true), message(8, kReaderNow, true)});
  const QString remote = QStringLiteral(R"(<p><img src="https://cdn.example.org/a.png"></p>)");
  bodies.insert(key(7), MessageBody{remote, std::nullopt, {}});
  bodies.insert(key(8), MessageBody{QStringLiteral(R"(<img src = "https://cdn.example.org/a.png">)"), {}, {}});
  auto vm = open(7);
  auto spaced = open(8);
  ASSERT_TRUE(waitUntil([&] { return vm->body()->loaded() && spaced->body()->loaded(); }));
  EXPECT_TRUE(vm->body()->imagesButton());
  EXPECT_FALSE(spaced->body()->imagesButton());
  EXPECT_EQ(vm->body()->html(), remote);
  EXPECT_FALSE(vm->body()->remoteImagesAllowed());

  vm->showImages();
  EXPECT_FALSE(vm->body()->imagesButton());
  EXPECT_TRUE(vm->body()->remoteImagesAllowed());
  ASSERT_TRUE(waitUntil([&] { return !vm->body()->htmlPending(); }));
  EXPECT_TRUE(vm->body()->html().contains(QStringLiteral("data:image/png")));
  EXPECT_EQ(imagesSaved, QStringList{remote});
}

TEST_F(MessageViewModelTest, withOfflineStorageOffShownImagesLoadFromTheWeb) {
  offlineEnabled = false;
  store(QStringLiteral("INBOX"), MailboxRole::inbox, {message(7, kReaderNow, true)});
  const QString remote = QStringLiteral(R"(<img src="https://cdn.example.org/a.png">)");
  bodies.insert(key(7), MessageBody{remote, std::nullopt, {}});
  auto vm = open(7);
  ASSERT_TRUE(waitUntil([&] { return vm->body()->loaded(); }));
  vm->showImages();
  EXPECT_FALSE(vm->body()->htmlPending());
  EXPECT_EQ(vm->body()->html(), remote);
  EXPECT_TRUE(vm->body()->remoteImagesAllowed());
  EXPECT_TRUE(imagesSaved.isEmpty());
}

TEST_F(MessageViewModelTest, blankBodiesSayThereIsNoTextAndStillListAttachments) {
  store(QStringLiteral("INBOX"), MailboxRole::inbox, {message(7, kReaderNow, true), message(8, kReaderNow, true)});
  const AttachmentInfo a{QStringLiteral("2"), QStringLiteral("Отчёт.pdf"), QStringLiteral("application/pdf"), 2048};
  const AttachmentInfo b{QStringLiteral("3"), QStringLiteral("photo.jpg"), QStringLiteral("image/jpeg"), std::nullopt};
  const AttachmentInfo c{QStringLiteral("4"), QStringLiteral("run.sh"), QStringLiteral("text/x-sh"), 10};
  bodies.insert(key(7), MessageBody{QStringLiteral("  \n "), QStringLiteral("\t"), {a}});
  bodies.insert(key(8), MessageBody{std::nullopt, QStringLiteral("Текст"), {a, b, c}});
  auto blank = open(7);
  auto plain = open(8);
  ASSERT_TRUE(waitUntil([&] { return blank->body()->loaded() && plain->body()->loaded(); }));
  EXPECT_TRUE(blank->body()->noText());
  EXPECT_FALSE(blank->body()->htmlShown());
  EXPECT_EQ(blank->body()->attachmentsHeading(), QStringLiteral("Вложение"));
  ASSERT_EQ(blank->body()->attachments().size(), 1);
  EXPECT_EQ(blank->body()->attachments()[0].toMap().value(QStringLiteral("size")).toString(), QStringLiteral("2 КБ"));

  EXPECT_FALSE(plain->body()->noText());
  EXPECT_EQ(plain->body()->plainText(), QStringLiteral("Текст"));
  EXPECT_EQ(plain->body()->attachmentsHeading(), QStringLiteral("Вложения · 3"));
  const QVariantList list = plain->body()->attachments();
  EXPECT_TRUE(list[1].toMap().value(QStringLiteral("image")).toBool());
  EXPECT_FALSE(list[0].toMap().value(QStringLiteral("image")).toBool());
  EXPECT_FALSE(list[2].toMap().value(QStringLiteral("openable")).toBool());
}

TEST_F(MessageViewModelTest, aFailedBodyIsRetried) {
  store(QStringLiteral("INBOX"), MailboxRole::inbox, {message(7, kReaderNow, true)});
  bodies.insert(key(7), MessageBody{std::nullopt, QStringLiteral("Текст"), {}});
  bodyFailure = true;
  auto vm = open(7);
  ASSERT_TRUE(waitUntil([&] { return !vm->body()->error().isEmpty(); }));
  bodyFailure = false;
  vm->body()->retry();
  ASSERT_TRUE(waitUntil([&] { return vm->body()->loaded(); }));
  EXPECT_EQ(vm->body()->plainText(), QStringLiteral("Текст"));
  EXPECT_EQ(bodiesLoaded.size(), 2);
}

TEST_F(MessageViewModelTest, attachmentsOpenOnlyWhenTheSavedFileCannotRun) {
  QTemporaryDir dir;
  const auto write = [&](const QString &name, const QByteArray &bytes, bool executable) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    if (executable) file.setPermissions(file.permissions() | QFile::ExeOwner);
    return file.fileName();
  };
  files.insert(QStringLiteral("2"), write(QStringLiteral("doc.pdf"), "%PDF-1.4\n", false));
  files.insert(QStringLiteral("3"), write(QStringLiteral("trap.pdf"), "%PDF-1.4\n", true));
  files.insert(QStringLiteral("4"), write(QStringLiteral("elf.pdf"),
                                          QByteArray("\x7f"
                                                     "ELF\x02\x01\x01",
                                                     7) +
                                              QByteArray(64, '\0'),
                                          false));
  store(QStringLiteral("INBOX"), MailboxRole::inbox, {message(7, kReaderNow, true)});
  bodies.insert(
      key(7),
      MessageBody{
          std::nullopt,
          QStringLiteral("x"),
          {AttachmentInfo{QStringLiteral("2"), QStringLiteral("doc.pdf"), QStringLiteral("application/pdf"), 9},
           AttachmentInfo{QStringLiteral("3"), QStringLiteral("trap.pdf"), QStringLiteral("application/pdf"), 9},
           AttachmentInfo{QStringLiteral("4"), QStringLiteral("elf.pdf"), QStringLiteral("application/pdf"), 71},
           AttachmentInfo{QStringLiteral("5"), QStringLiteral("setup.exe"), QStringLiteral("application/octet-stream"),
                          9}}});
  auto vm = open(7);
  ASSERT_TRUE(waitUntil([&] { return vm->body()->loaded(); }));
  QSignalSpy saves(vm->body(), &MessageBodyModel::saveRequested);
  for (int i = 0; i < 4; ++i) vm->body()->openAttachment(i);
  ASSERT_TRUE(waitUntil([&] { return saves.count() == 3; }));
  ASSERT_TRUE(waitUntil([&] {
    for (const QVariant &attachment : vm->body()->attachments())
      if (attachment.toMap().value(QStringLiteral("busy")).toBool()) return false;
    return true;
  }));
  EXPECT_EQ(opener.files, QStringList{files.value(QStringLiteral("2"))});
  QList<int> asked;
  for (const QList<QVariant> &args : saves) asked << args[0].toInt();
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (QList<int>{1, 2, 3}));
}

TEST_F(MessageViewModelTest, savingAnAttachmentWritesItsBytesWhereTheUserChose) {
  QTemporaryDir dir;
  const QString source = dir.filePath(QStringLiteral("cached"));
  QFile file(source);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("содержимое");
  file.close();
  files.insert(QStringLiteral("2"), source);
  store(QStringLiteral("INBOX"), MailboxRole::inbox, {message(7, kReaderNow, true)});
  bodies.insert(key(7), MessageBody{std::nullopt,
                                    QStringLiteral("x"),
                                    {AttachmentInfo{QStringLiteral("2"), QStringLiteral("Отчёт.txt"),
                                                    QStringLiteral("text/plain"), 20}}});
  auto vm = open(7);
  ASSERT_TRUE(waitUntil([&] { return vm->body()->loaded(); }));
  const QString target = dir.filePath(QStringLiteral("Отчёт.txt"));
  vm->body()->saveAttachment(0, QUrl::fromLocalFile(target));
  ASSERT_TRUE(waitUntil([&] { return texts.contains(QStringLiteral("Файл сохранён")); }));
  QFile saved(target);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), QByteArray("содержимое"));
  EXPECT_FALSE(QFileInfo(target).isExecutable());
  EXPECT_FALSE(QFile::exists(target + QStringLiteral(".part")));
}

TEST_F(MessageViewModelTest, savingOverAFileAsksFirstAndTheAttachmentNameShowsWithoutReordering) {
  QTemporaryDir dir;
  const QString source = dir.filePath(QStringLiteral("cached"));
  QFile file(source);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("новое");
  file.close();
  files.insert(QStringLiteral("2"), source);
  store(QStringLiteral("INBOX"), MailboxRole::inbox, {message(7, kReaderNow, true)});
  bodies.insert(key(7), MessageBody{std::nullopt,
                                    QStringLiteral("x"),
                                    {AttachmentInfo{QStringLiteral("2"), QString::fromUtf8("invoice\u202Efdp.sh"),
                                                    QStringLiteral("application/pdf"), 10}}});
  auto vm = open(7);
  ASSERT_TRUE(waitUntil([&] { return vm->body()->loaded(); }));
  const QVariantMap row = vm->body()->attachments().first().toMap();
  EXPECT_EQ(row.value(QStringLiteral("name")).toString(), QStringLiteral("invoicefdp.sh"));
  EXPECT_EQ(row.value(QStringLiteral("safeName")).toString(), QStringLiteral("invoice_fdp.sh"));

  const QString target = dir.filePath(QStringLiteral("invoice_fdp.sh"));
  QFile existing(target);
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("старое");
  existing.close();
  ASSERT_TRUE(existing.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
  QSignalSpy asked(vm->body(), &MessageBodyModel::replaceAsked);
  vm->body()->saveAttachment(0, QUrl::fromLocalFile(target));
  ASSERT_TRUE(waitUntil([&] { return asked.count() == 1; }));
  EXPECT_EQ(asked[0][0].toInt(), 0);
  EXPECT_EQ(asked[0][1].toUrl(), QUrl::fromLocalFile(target));
  EXPECT_EQ(asked[0][2].toString(), QStringLiteral("invoice_fdp.sh"));
  ASSERT_TRUE(
      waitUntil([&] { return !vm->body()->attachments().first().toMap().value(QStringLiteral("busy")).toBool(); }));
  EXPECT_FALSE(texts.contains(QStringLiteral("Файл сохранён")));
  ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
  EXPECT_EQ(existing.readAll(), QByteArray("старое"));
  existing.close();

  vm->body()->replaceWithAttachment(0, QUrl::fromLocalFile(target));
  ASSERT_TRUE(waitUntil([&] { return texts.contains(QStringLiteral("Файл сохранён")); }));
  ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
  EXPECT_EQ(existing.readAll(), QByteArray("новое"));
  // The replaced file keeps its 0600, whatever the umask gives new files.
  EXPECT_EQ(existing.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

} // namespace
} // namespace olvik
