/*
 * Checks the single function that turns a failure into a Russian sentence for the user. It is fed
 * references and exception pointers, with an optional context naming the mail service and the
 * sign-in method. The kind of error picks the sentence; the context changes the wording of a
 * refused login. Text from a mail server or the relay is quoted for certain errors, after being
 * cleaned and shortened, and everything unrecognised falls back to one generic sentence. The last
 * test obtains its failures from a real repository instead of constructing them.
 */
#include "shared/domain/mail_error_text.h"

#include "account/mail_auth_exception.h"
#include "core/settings/json_preferences_store.h"
#include "features/accounts/data/account_repository.h"
#include "features/accounts/data/in_memory_secure_store.h"
#include "imap/imap_error.h"
#include "shared/domain/http_error.h"
#include "shared/domain/newer_database_error.h"
#include "shared/domain/relay_error.h"
#include "smtp/smtp_error.h"
#include "support/coro_test.h"
#include "util/operation_timeout.h"

#include <gtest/gtest.h>

namespace olvik {
namespace {

// The two Yandex texts differ in what the user must do: this one asks for an app password, the
// next one just for access to be switched on, because signing in through the relay involves no
// password to retype.
const QString kYandexApp = "Яндекс не принял пароль. Нужен пароль приложения, а не от почты, а в Яндекс Почте: Все "
                           "настройки → Почтовые программы — включён доступ по IMAP и «Способ авторизации по IMAP».";
const QString kYandexRelay = "Яндекс не пустил Olvik в ящик. В Яндекс Почте: Все настройки → Почтовые программы — "
                             "включите доступ по IMAP и «Способ авторизации по IMAP».";
const QString kExternalPassword =
    "Сервер не принял пароль. Нужен пароль для внешнего приложения, а не пароль от почты.";
const QString kGoogle = "Google не пустил в ящик. Войдите через Google заново.";
// The fallback for failures without a wording of their own and for server errors that carry no
// usable words.
const QString kGeneric = "Что-то пошло не так. Попробуйте ещё раз.";
// Stands for trouble with the relay, as opposed to the mail server in the constant below.
const QString kRelayDown = "Сервер Olvik не ответил. Попробуйте ещё раз чуть позже.";
const QString kNoConnection = "Нет связи с почтовым сервером. Проверьте интернет.";
const QString kTimeout = "Сервер не ответил вовремя. Проверьте интернет.";

TEST(DescribeMailErrorTest, aRefusedLoginIsWordedByServiceAndSignInMethod) {
  using P = MailProvider;
  using A = AuthMethod;
  // Either part may be absent, since a failure can occur before the service or the sign-in method
  // is known.
  struct Row {
    std::optional<MailProvider> provider;
    std::optional<AuthMethod> auth;
    QString expected;
  };
  // For Yandex the relay method alone has its own text; a missing or unexpected method falls back
  // to the password advice. Gmail gets the same text with either method here, and iCloud's text
  // ignores the method. Without a provider the neutral text is used even if the method is known.
  const std::vector<Row> rows{
      {P::yandex, A::oauthRelay, kYandexRelay},
      {P::yandex, A::password, kYandexApp},
      {P::yandex, std::nullopt, kYandexApp},
      {P::yandex, A::oauthGoogle, kYandexApp},
      {P::mailru, A::oauthRelay, "Mail.ru не пустил Olvik в ящик. Войдите через Mail.ru заново."},
      {P::mailru, A::password, kExternalPassword},
      {P::mailru, std::nullopt, kExternalPassword},
      {P::icloud, A::oauthRelay, kExternalPassword},
      {P::gmail, A::password, kGoogle},
      {P::gmail, A::oauthGoogle, kGoogle},
      {P::rambler, std::nullopt,
       "Рамблер не принял пароль. Проверьте пароль и что в почте Рамблера включён доступ почтовых программ: "
       "Настройки → «Программы»."},
      {P::custom, A::password, "Сервер не принял логин или пароль."},
      {std::nullopt, A::oauthRelay, "Сервер не принял логин или пароль."},
  };
  // The exception's own message plays no part.
  const MailAuthException refused(QStringLiteral("[AUTHENTICATIONFAILED] Invalid credentials"));
  // The provider and method are printed on failure, as the rows share one assertion.
  for (const Row &row : rows)
    EXPECT_EQ(describeMailError(refused, {.provider = row.provider, .auth = row.auth}), row.expected)
        << (row.provider ? row.provider->id().toStdString() : "none") << " "
        << (row.auth ? row.auth->wireName().toStdString() : "none");
}

TEST(DescribeMailErrorTest, relayErrorsShowTheRelaysMessageOnlyForTheirCodes) {
  const QString message = QStringLiteral("Слишком много запросов, подождите минуту");
  struct Row {
    RelayError error;
    QString expected;
  };
  // The code decides whether the relay's message may be shown. `rate_limited` quotes it, but falls
  // back when it is absent or blank. `account_not_found` replaces an English message with its own
  // sentence, and the messages of `reauth_required` and `internal` are dropped, so a stack trace
  // does not reach the user.
  const std::vector<Row> rows{
      {RelayError("rate_limited", 429, message), message},
      {RelayError("rate_limited", 429), kRelayDown},
      {RelayError("rate_limited", 429, QString("  \n ")), kRelayDown},
      {RelayError("mail_error", 502, QString("Ящик: ошибка IMAP")), "Ящик: ошибка IMAP"},
      {RelayError("too_many_accounts", 400, QString("Не больше 10 ящиков")), "Не больше 10 ящиков"},
      {RelayError("account_not_found", 404, QString("no such account")),
       "Ящик больше не подключён к веб-версии. Подключите его заново."},
      {RelayError("provider_disabled", 403), "Вход через этот сервис сейчас выключен на сервере Olvik."},
      {RelayError("oauth_unavailable", 503), "Сервис входа временно недоступен. Попробуйте чуть позже."},
      {RelayError("reauth_required", 401, QString("Войдите снова")), kRelayDown},
      {RelayError("internal", 500, QString("stack trace …")), kRelayDown},
  };
  for (const Row &row : rows) EXPECT_EQ(describeMailError(row.error), row.expected) << row.error.what();
  // A rejected relay session is not reported as the relay being down, because the relay did
  // answer.
  EXPECT_EQ(describeMailError(RelayUnauthorized()), kGeneric);
  // The kind and status of a plain HTTP failure make no difference: a 404 reads like a lost
  // connection.
  for (const HttpError &error : {HttpError(HttpError::Kind::timeout, "t"), HttpError(HttpError::Kind::connection, "c"),
                                 HttpError(HttpError::Kind::status, "s", 404)})
    EXPECT_EQ(describeMailError(error), kRelayDown);
}

TEST(DescribeMailErrorTest, serverMessagesAreShownAsOneBoundedPlainLine) {
  // The line break and the tab between the words collapse into one space. The last argument,
  // "IMAP: NO", does not appear in the result.
  const ImapCommandError no(ImapResponse::Status::No, ImapResponseCode{"OVERQUOTA", {}},
                            QStringLiteral("Mailbox is full\r\n\tfree some space"), QStringLiteral("IMAP: NO"));
  EXPECT_EQ(describeMailError(no), "Почтовый сервер ответил ошибкой: Mailbox is full free some space");
  // The reply text is quoted with its enhanced code 5.7.1, while the separate number 554 is left
  // out.
  const SmtpReplyError rejected(554, QStringLiteral("5.7.1 Message rejected as spam"), QStringLiteral("SMTP 554"));
  EXPECT_EQ(describeMailError(rejected), "Сервер отправки ответил ошибкой: 5.7.1 Message rejected as spam");

  // U+202E reverses the direction of the text after it, so it could make a message read
  // differently from what was sent. It has to vanish, while the ordinary words behind it stay.
  const QString flood = QStringLiteral(u"\u202Eevil ") + QString(2000, QChar(u'я'));
  const QString shown = describeMailError(SmtpReplyError(550, flood, QStringLiteral("SMTP 550")));
  EXPECT_TRUE(shown.startsWith("Сервер отправки ответил ошибкой: evil яяя")) << shown.toStdString();
  // The ellipsis shows that the text was shortened.
  EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
  // The limit covers the whole sentence: the fixed opening of 33 characters, the quoted part and
  // the ellipsis.
  EXPECT_LE(shown.size(), 340);

  // A character outside the basic plane is never cut in half.
  const QString emoji = QString(299, QChar(u'a')) + QStringLiteral("😀😀");
  const QString cut = describeMailError(RelayError("mail_error", 502, emoji));
  // The last character is the ellipsis, so the one before it is where the cut fell. An uncut text
  // would fail too: it has 303 units, and index 301 holds the first half of the second emoji.
  EXPECT_FALSE(cut.at(cut.size() - 2).isHighSurrogate()) << cut.toStdString();

  // Without the server's words there is nothing to show.
  EXPECT_EQ(describeMailError(ImapCommandError(ImapResponse::Status::Bad, {}, QString(), "IMAP: BAD")), kGeneric);
  // A text of blanks counts as no text, so the user does not see a sentence that ends at its
  // colon.
  EXPECT_EQ(describeMailError(SmtpReplyError(451, " ", "SMTP 451")), kGeneric);
  // A reply that is not IMAP has a text of its own, never the parser's words.
  EXPECT_EQ(describeMailError(ImapProtocolError("Сервер IMAP прислал не IMAP")),
            "Почтовый сервер ответил так, что Olvik не может его понять.");
}

TEST(DescribeMailErrorTest, networkFailuresAndTimeOuts) {
  // The three time-out types share one sentence, and their own messages are not shown.
  EXPECT_EQ(describeMailError(ImapTimeout("IMAP: тишина")), kTimeout);
  EXPECT_EQ(describeMailError(SmtpTimeout("SMTP: тишина")), kTimeout);
  EXPECT_EQ(describeMailError(OperationTimeout()), kTimeout);
  const QString tls = "Не удалось установить защищённое соединение с сервером.";
  const QString unknownHost = "Сервер не найден. Проверьте адрес сервера.";
  // The `ConnectFailure` value picks the sentence, not the message beside it. For these kinds IMAP
  // and SMTP read alike.
  EXPECT_EQ(describeMailError(ImapConnectError("TLS", ConnectFailure::tls)), tls);
  EXPECT_EQ(describeMailError(SmtpConnectError("TLS", ConnectFailure::tls)), tls);
  EXPECT_EQ(describeMailError(ImapConnectError("DNS", ConnectFailure::hostNotFound)), unknownHost);
  EXPECT_EQ(describeMailError(SmtpConnectError("DNS", ConnectFailure::hostNotFound)), unknownHost);
  // Without a second argument the connect error is worded as a general network failure, the same
  // as `ConnectFailure::network` below.
  EXPECT_EQ(describeMailError(ImapConnectError("refused")), kNoConnection);
  EXPECT_EQ(describeMailError(SmtpConnectError("refused", ConnectFailure::network)), kNoConnection);
  // A connection that breaks later gets the same advice as one that could not be opened.
  EXPECT_EQ(describeMailError(ImapConnectionLost("обрыв")), kNoConnection);
  EXPECT_EQ(describeMailError(SmtpConnectionLost("обрыв")), kNoConnection);
}

// Failures that used to read as "something went wrong" or as a server error
// say what happened instead.
TEST(DescribeMailErrorTest, misunderstoodServersUnknownDeliveriesAndNewerFilesSayWhatHappened) {
  // When the error carries a host name, the sentence includes it, which helps someone with several
  // accounts; the parser's own message is left out.
  EXPECT_EQ(describeMailError(ImapProtocolError("мусор", "imap.example.ru")),
            "Почтовый сервер imap.example.ru ответил так, что Olvik не может его понять.");
  EXPECT_EQ(describeMailError(ImapProtocolError("мусор")),
            "Почтовый сервер ответил так, что Olvik не может его понять.");
  // The host name is cleaned like server text: the line break becomes a space, so the sentence
  // stays on one line.
  EXPECT_EQ(describeMailError(ImapProtocolError("мусор", "imap.\nexample.ru")),
            "Почтовый сервер imap. example.ru ответил так, что Olvik не может его понять.");
  // The reply here is a success, 250, that came at the wrong moment. Quoting "2.0.0 ok" as an
  // error would confuse, so the sentence says that the letter was not sent.
  EXPECT_EQ(describeMailError(SmtpOutOfOrderReply(250, "2.0.0 ok", "DATA")),
            "Сервер отправки ответил не по порядку, и письмо не ушло. Попробуйте ещё раз.");
  // The connection broke after the letter was handed over, so it may have arrived. The text sends
  // the user to the sent folder first, since a blind retry could deliver it twice.
  EXPECT_EQ(describeMailError(SmtpDeliveryUnknown("обрыв после точки", "<a@b>")),
            "Сервер отправки не подтвердил, что принял письмо: оно могло уйти. Проверьте папку «Отправленные», "
            "прежде чем повторить.");
  // The SQL message is left out, and the advice is to update: trying again with the same program
  // would not help.
  EXPECT_EQ(describeMailError(NewerMailDatabaseError(1, "no such column: x")),
            "Файл почты записан более новой версией Olvik. Обновите программу — файл оставлен как есть.");
  // A refusal is still the server's own words.
  EXPECT_EQ(describeMailError(SmtpReplyError(554, "5.7.1 spam", "письмо")),
            "Сервер отправки ответил ошибкой: 5.7.1 spam");
}

TEST(DescribeMailErrorTest, aWrongPortSaysWhichServerFailedToAnswerAsAMailServer) {
  // Silence and a wrong protocol are told apart, and unlike the TLS and host errors these
  // sentences name the incoming or outgoing side, so the user knows which port to correct.
  EXPECT_EQ(describeMailError(ImapConnectError("тишина", ConnectFailure::silent)),
            "Сервер входящей почты (IMAP) не ответил. Проверьте адрес и порт сервера.");
  EXPECT_EQ(describeMailError(SmtpConnectError("тишина", ConnectFailure::silent)),
            "Сервер исходящей почты (SMTP) не ответил. Проверьте адрес и порт сервера.");
  // "220 ESMTP" is how an SMTP server greets, so this is an IMAP connection that reached an SMTP
  // port. The last case is the reverse, with the IMAP greeting "* OK".
  EXPECT_EQ(describeMailError(ImapConnectError("220 ESMTP", ConnectFailure::notMailServer)),
            "Сервер входящей почты ответил не по протоколу IMAP. Проверьте адрес и порт сервера.");
  EXPECT_EQ(describeMailError(SmtpConnectError("* OK", ConnectFailure::notMailServer)),
            "Сервер исходящей почты ответил не по протоколу SMTP. Проверьте адрес и порт сервера.");
}

TEST(DescribeMailErrorTest, anythingElseGetsTheGenericTextAndNeverItsOwn) {
  // The message holds a path with a user name, which is why unknown exceptions are not quoted.
  EXPECT_EQ(describeMailError(std::runtime_error("sqlite: disk I/O error at /home/ivan")), kGeneric);
  // A null pointer has to be caught before rethrowing, because `std::rethrow_exception` on null is
  // undefined behaviour.
  EXPECT_EQ(describeMailError(std::exception_ptr()), kGeneric);
  // Anything can be thrown in C++, so a value that is not a `std::exception` must be handled as
  // well.
  EXPECT_EQ(describeMailError(std::make_exception_ptr(42)), kGeneric);
  // The pointer overload passes the context on, giving the same text as the overload that takes a
  // reference.
  EXPECT_EQ(describeMailError(std::make_exception_ptr(MailAuthException("x")), {.provider = MailProvider::gmail}),
            kGoogle);
}

// A keyring that does not answer reaches every road that needs a secret: the
// login of a synchronisation, an added account, the relay's registration.
TEST(DescribeMailErrorTest, aSilentSystemPasswordStoreSaysWhatToDo) {
  const QString keyring = "Системное хранилище паролей (связка ключей) не ответило. Разблокируйте его или "
                          "разрешите Olvik доступ к нему и попробуйте ещё раз.";
  JsonPreferencesStore preferences(QStringLiteral("/nonexistent/olvik-preferences.json"));
  InMemorySecureStore secrets;
  AccountRepository repository(preferences, secrets);
  // Makes the store refuse both reading and writing from here on; the repository keeps using the
  // same object.
  secrets.setAvailable(false);
  // Runs a task to its end and hands back what it threw. The pointer keeps the exception alive
  // after the catch block, and null means that the task succeeded.
  const auto failureOf = [](QCoro::Task<> task) -> std::exception_ptr {
    try {
      test::await(std::move(task));
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  };
  // Wraps the read in a task without a result, the type `failureOf` accepts. The coroutine uses
  // the captures of a temporary lambda, which lives until the end of this statement; that is
  // enough because `failureOf` waits for the task before returning. Storing the task and awaiting
  // it later would leave the captures dangling.
  const std::exception_ptr reading = failureOf([&]() -> QCoro::Task<> {
    auto reading = repository.readSecret("a");
    co_await reading;
  }());
  const std::exception_ptr writing =
      failureOf(repository.writeSecret("a", std::make_shared<PasswordSecret>(QStringLiteral("секрет"))));
  for (const std::exception_ptr &failure : {reading, writing}) {
    // Stops if an operation succeeded: a null pointer would otherwise be described with the
    // generic text and hide the real cause.
    ASSERT_TRUE(failure);
    EXPECT_EQ(describeMailError(failure), keyring);
    // Even with a Gmail context the text stays the same. The login was not refused, so asking the
    // user to sign in through Google again would be wrong advice.
    EXPECT_EQ(describeMailError(failure, {.provider = MailProvider::gmail, .auth = AuthMethod::oauthGoogle}), keyring);
  }
}

} // namespace
} // namespace olvik
