/*
 * Checks how a recipient field turns typed text into chips, and how it asks for suggestions. Text
 * enters through setText(); a separator or commitPending() turns a valid address into a contact,
 * while an invalid one stays as text. Longer text leads, after a pause, to a question to a
 * ContactSuggestions source, whose answer comes back through a coroutine. Tests of chips and
 * labels therefore check at once, and tests of suggestions wait on the event loop.
 * test::checkModel is attached before the first change, so it is in place for the rows that
 * follow.
 */
#include "features/compose/presentation/recipient_field_model.h"

#include "support/model_tester.h"
#include "support/wait_until.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace olvik {
namespace {

using test::waitUntil;

// Gives the addresses in chip order and drops the names, so tests that care about a name have to
// look at contacts() instead.
QStringList addresses(const RecipientFieldModel &field) {
  QStringList result;
  for (const MailContact &contact : field.contacts()) result << contact.email;
  return result;
}

// Types `text` one character at a time, as the input reports it.
void type(RecipientFieldModel &field, const QString &text) {
  // Reads the text back for every character, because the field may have cleared it after a
  // separator; appending to a local string would bring the old address back.
  for (const QChar c : text) field.setText(field.text() + c);
}

TEST(RecipientFieldModel, aSeparatorAfterAValidAddressMakesAChipAndAfterAnInvalidOneLeavesTheText) {
  struct Row {
    const char *typed;
    QStringList chips;
    const char *left;
  };
  // Comma, semicolon and space all end an address, and the chip is in lower case. "anna@mail"
  // fails for want of a dot in the domain and "an<na" for its bracket; both keep the separator as
  // typed. A lone space leaves neither chip nor text.
  const Row rows[] = {
      {"Anna@Mail.RU,", {"anna@mail.ru"}, ""},
      {"anna@mail.ru;", {"anna@mail.ru"}, ""},
      {"anna@mail.ru ", {"anna@mail.ru"}, ""},
      {"anna@mail,", {}, "anna@mail,"},
      {"anna,", {}, "anna,"},
      {"an<na@mail.ru;", {}, "an<na@mail.ru;"},
      {" ", {}, ""},
  };
  for (const Row &row : rows) {
    RecipientFieldModel field;
    test::checkModel(&field);
    type(field, QString::fromUtf8(row.typed));
    EXPECT_EQ(addresses(field), row.chips) << row.typed;
    EXPECT_EQ(field.text(), QString::fromUtf8(row.left)) << row.typed;
  }
}

TEST(RecipientFieldModel, commitAnswersWhetherTheTextWasEmptyOrBecameAChip) {
  RecipientFieldModel field;
  test::checkModel(&field);
  // An empty field answers true, as nothing is left to correct.
  EXPECT_TRUE(field.commitPending());
  field.setText(QStringLiteral("boss@corp"));
  EXPECT_FALSE(field.commitPending());
  EXPECT_EQ(field.text(), QStringLiteral("boss@corp"));
  EXPECT_EQ(field.count(), 0);
  // Leading spaces are trimmed and capitals lowered before the address becomes a chip.
  field.setText(QStringLiteral("  Boss@Corp.ru"));
  EXPECT_TRUE(field.commitPending());
  EXPECT_EQ(addresses(field), QStringList{"boss@corp.ru"});
  EXPECT_EQ(field.text(), QString());
  // A typed address has no name at all, which is distinct from an empty one.
  EXPECT_EQ(field.contacts().first().name, std::nullopt);
}

TEST(RecipientFieldModel, anAddressTypedTwiceOrInAnotherCaseGivesOneChip) {
  RecipientFieldModel field;
  test::checkModel(&field);
  // Three attempts may give only one signal: a duplicate changes nothing in the contacts, though
  // the typed text is still cleared.
  QSignalSpy changes(&field, &RecipientFieldModel::contactsChanged);
  type(field, QStringLiteral("anna@mail.ru,"));
  type(field, QStringLiteral("ANNA@mail.ru,"));
  field.add(MailContact{QStringLiteral("anna@mail.ru"), QStringLiteral("Анна")});
  EXPECT_EQ(addresses(field), QStringList{"anna@mail.ru"});
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(field.text(), QString());
}

TEST(RecipientFieldModel, removingAChipRemovesEveryContactOfThatAddress) {
  RecipientFieldModel field;
  test::checkModel(&field);
  // The address comes twice, with and without a name. Removal goes by address, so neither entry
  // may remain.
  field.setContacts({{QStringLiteral("a@x.ru"), QStringLiteral("A")},
                     {QStringLiteral("b@x.ru"), std::nullopt},
                     {QStringLiteral("a@x.ru"), std::nullopt}});
  field.removeAddress(QStringLiteral("a@x.ru"));
  EXPECT_EQ(addresses(field), QStringList{"b@x.ru"});
}

TEST(RecipientFieldModel, chipsShowTheNameElseTheLocalPart) {
  struct Row {
    MailContact contact;
    const char *label;
  };
  // An empty name counts as none. "@x.ru" has nothing before the "@", so the whole address is
  // shown instead of a blank chip, and text without "@" is shown as it is.
  const Row rows[] = {
      {{QStringLiteral("anna@x.ru"), QStringLiteral("Анна Петрова")}, "Анна Петрова"},
      {{QStringLiteral("anna@x.ru"), QString()}, "anna"},
      {{QStringLiteral("anna@x.ru"), std::nullopt}, "anna"},
      {{QStringLiteral("@x.ru"), std::nullopt}, "@x.ru"},
      {{QStringLiteral("local"), std::nullopt}, "local"},
  };
  for (const Row &row : rows) EXPECT_EQ(RecipientFieldModel::chipLabel(row.contact), QString::fromUtf8(row.label));
}

TEST(RecipientFieldModel, prefilledAddressesMeetTheSameCheckAsTypedOnes) {
  RecipientFieldModel field;
  test::checkModel(&field);
  field.setContacts({{QStringLiteral("a@x.ru"), std::nullopt}});
  EXPECT_TRUE(field.allValid());
  // parseAddressList keeps anything with an "@", as a link or a host may send it.
  field.setContacts(
      {{QStringLiteral("a@x.ru"), std::nullopt}, {QStringLiteral("evil@x.ru\r\nbcc: c@d.ru"), std::nullopt}});
  // The bad contact is kept in the list and marked, not dropped, so allValid() has to report it.
  // Its line break would otherwise end one header line and begin another.
  EXPECT_FALSE(field.allValid());
  EXPECT_FALSE(field.data(field.index(1), RecipientFieldModel::ValidRole).toBool());
  EXPECT_TRUE(field.data(field.index(0), RecipientFieldModel::ValidRole).toBool());
}

// A suggestion source that records what it was asked and answers when told.
struct ScriptedSuggestions : ContactSuggestions {
  QStringList asked;
  QList<MailContact> answer;

  // The text is taken by value because a coroutine can go on after the caller's string is gone.
  QCoro::Task<QList<MailContact>> suggestContacts(QString text) override {
    asked << text;
    // A copy: QCoro moves from an lvalue given to co_return.
    co_return QList<MailContact>(answer);
  }
};

// A suggestion source whose answers a test writes as a coroutine.
struct CoroutineSuggestions : ContactSuggestions {
  // A coroutine lambda reads its captures from the closure object, not from its own frame, so the
  // closure stored here must outlive each question still running.
  std::function<QCoro::Task<QList<MailContact>>(QString)> answer;
  explicit CoroutineSuggestions(std::function<QCoro::Task<QList<MailContact>>(QString)> answer)
      : answer(std::move(answer)) {}
  QCoro::Task<QList<MailContact>> suggestContacts(QString text) override { return answer(std::move(text)); }
};

TEST(RecipientFieldModel, suggestionsComeOnceTheTypingPausesAndOnlyForMoreThanOneCharacter) {
  ScriptedSuggestions source;
  source.answer = {{QStringLiteral("anna@x.ru"), QStringLiteral("Анна")}};
  RecipientFieldModel field;
  test::checkModel(&field);
  field.setSuggestionSource(&source);
  QElapsedTimer sinceLastKey;
  // Trimmed, this is a single character and so too short for a question.
  type(field, QStringLiteral(" a"));
  // Started just before the last key, so the time measured covers the whole delay that follows it.
  sinceLastKey.start();
  type(field, QStringLiteral("n"));
  ASSERT_TRUE(waitUntil([&] { return !field.suggestionList().isEmpty(); }));
  EXPECT_GE(sinceLastKey.elapsed(), RecipientFieldModel::kSuggestionDelayMs);
  EXPECT_EQ(source.asked, QStringList{"an"}); // one question, for the trimmed text
  EXPECT_EQ(field.suggestions().first().toMap().value("label").toString(), QStringLiteral("Анна"));

  // Going back to one character clears the list without a new question.
  field.setText(QStringLiteral("a"));
  ASSERT_TRUE(waitUntil([&] { return field.suggestionList().isEmpty(); }));
  EXPECT_EQ(source.asked, QStringList{"an"});

  // Typed after the "a" already there, this makes "ann".
  type(field, QStringLiteral("nn"));
  ASSERT_TRUE(waitUntil([&] { return !field.suggestionList().isEmpty(); }));
  // Picking takes the contact with its name, then clears both the text and the list.
  field.pickSuggestion(0);
  EXPECT_EQ(field.contacts(), source.answer);
  EXPECT_TRUE(field.suggestionList().isEmpty());
  EXPECT_EQ(field.text(), QString());
}

TEST(RecipientFieldModel, anAnswerForOlderTextIsDropped) {
  // Each answer is held until released, as a slow database would hold it.
  auto release = std::make_shared<QList<std::function<void()>>>();
  auto finished = std::make_shared<int>(0);
  RecipientFieldModel field;
  test::checkModel(&field);
  CoroutineSuggestions source([release, finished](QString text) -> QCoro::Task<QList<MailContact>> {
    bool open = false;
    // The function refers to a variable in the coroutine's frame, so it may be called only while
    // that coroutine is still waiting.
    release->append([&open] { open = true; });
    while (!open) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    ++*finished;
    co_return QList<MailContact>{{text + QStringLiteral("@x.ru"), std::nullopt}};
  });
  field.setSuggestionSource(&source);
  type(field, QStringLiteral("an"));
  ASSERT_TRUE(waitUntil([&] { return release->size() == 1; }));
  type(field, QStringLiteral("n"));
  ASSERT_TRUE(waitUntil([&] { return release->size() == 2; }));
  // Answers come in reverse order: "ann" first, then the older "an", which must not replace it.
  release->at(1)();
  ASSERT_TRUE(waitUntil([&] { return !field.suggestionList().isEmpty(); }));
  release->at(0)();
  // The count proves that the older answer was really delivered; handling events afterwards gives
  // the field its chance to take it before the check.
  ASSERT_TRUE(waitUntil([&] { return *finished == 2; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(field.suggestionList().first().email, QStringLiteral("ann@x.ru"));
}

TEST(RecipientFieldModel, aFieldReleasedWhileAskingIsLeftAlone) {
  bool asked = false;
  bool answered = false;
  auto field = std::make_unique<RecipientFieldModel>();
  test::checkModel(field.get());
  CoroutineSuggestions source([&asked, &answered](QString) -> QCoro::Task<QList<MailContact>> {
    asked = true;
    co_await QCoro::sleepFor(std::chrono::milliseconds(40));
    answered = true;
    co_return QList<MailContact>{{QStringLiteral("a@x.ru"), std::nullopt}};
  });
  field->setSuggestionSource(&source);
  type(*field, QStringLiteral("an"));
  ASSERT_TRUE(waitUntil([&] { return asked; }));
  // Destroys the field while its question is still sleeping for 40 ms.
  field.reset();
  // The answer now arrives with no field to receive it. There is nothing to compare: the test
  // passes if resuming does not touch the destroyed model.
  ASSERT_TRUE(waitUntil([&] { return answered; }));
  QCoreApplication::processEvents();
}

} // namespace
} // namespace olvik
