/*
 * Turns a caught exception into a short Russian text for the user. describeMailError tests the
 * exception's dynamic type in a fixed order and the first match decides, so a derived type has to
 * be tested before its base. Refused logins are worded by the provider and sign-in method from the
 * context, relay errors by their code. Text that came from a server goes through plainLine before
 * it is shown, and an error that matches nothing gets a general message.
 */
#include "shared/domain/mail_error_text.h"

#include "account/mail_auth_exception.h"
#include "imap/imap_error.h"
#include "shared/domain/http_error.h"
#include "shared/domain/newer_database_error.h"
#include "shared/domain/relay_error.h"
#include "shared/domain/secure_store_error.h"
#include "smtp/smtp_error.h"
#include "util/operation_timeout.h"

namespace olvik {

namespace {

// Longest server or relay message shown, in UTF-16 code units.
constexpr qsizetype maxShownMessage = 300;

// A message someone else wrote, made safe to show in one line: control
// characters and runs of blanks become one blank, and it is cut at a sane length.
QString plainLine(const QString &text) {
  QString line;
  line.reserve(qMin(text.size(), maxShownMessage + 1));
  bool blank = false;
  for (const QChar c : text) {
    // A gap is only remembered here and written once a visible character follows, so gaps at
    // either end leave nothing: " a\r\n\tb " gives "a b". Format characters are invisible marks
    // that isSpace does not cover; they count as a gap too, so a soft hyphen inside a word splits
    // it.
    if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) {
      blank = true;
      continue;
    }
    if (blank && !line.isEmpty()) line.append(QLatin1Char(' '));
    blank = false;
    line.append(c);
    // One step adds one or two units, so the loop stops at 301 or 302. Being over the limit is
    // also how the code below knows that text was left out.
    if (line.size() > maxShownMessage) break;
  }
  if (line.size() > maxShownMessage) {
    // At most 300 units stay, plus the ellipsis. When unit 300 is the first half of a surrogate
    // pair the cut moves to 299, and trimming drops a blank left just before the ellipsis.
    qsizetype cut = maxShownMessage;
    if (line.at(cut - 1).isHighSurrogate()) --cut; // never split a character
    line = line.left(cut).trimmed() + QChar(0x2026);
  }
  return line;
}

QString refusedLogin(const MailErrorContext &context) {
  const auto auth = context.auth;
  // An unknown provider is treated as custom and gets the general text after the switch. For
  // Yandex and Mail.ru the method matters: after a sign-in through the relay there is no password
  // to correct, so the advice differs.
  switch (context.provider ? MailProvider::Value(*context.provider) : MailProvider::custom) {
  case MailProvider::yandex:
    if (auth == AuthMethod::oauthRelay)
      return QStringLiteral("Яндекс не пустил Olvik в ящик. В Яндекс Почте: Все настройки → Почтовые программы — "
                            "включите доступ по IMAP и «Способ авторизации по IMAP».");
    return QStringLiteral("Яндекс не принял пароль. Нужен пароль приложения, а не от почты, а в Яндекс Почте: Все "
                          "настройки → Почтовые программы — включён доступ по IMAP и «Способ авторизации по IMAP».");
  case MailProvider::mailru:
    if (auth == AuthMethod::oauthRelay)
      return QStringLiteral("Mail.ru не пустил Olvik в ящик. Войдите через Mail.ru заново.");
    // Mail.ru with a password needs the same advice as iCloud: an app password.
    [[fallthrough]];
  case MailProvider::icloud:
    return QStringLiteral("Сервер не принял пароль. Нужен пароль для внешнего приложения, а не пароль от почты.");
  case MailProvider::gmail: return QStringLiteral("Google не пустил в ящик. Войдите через Google заново.");
  case MailProvider::rambler:
    return QStringLiteral("Рамблер не принял пароль. Проверьте пароль и что в почте Рамблера включён доступ почтовых "
                          "программ: Настройки → «Программы».");
  case MailProvider::custom: break;
  }
  return QStringLiteral("Сервер не принял логин или пароль.");
}

QString relayErrorText(const RelayError &error) {
  // Codes whose own message is shown to the user instead of a fixed text.
  static const QStringList codesWithMessage{
      QStringLiteral("mail_unavailable"),        QStringLiteral("mail_error"),
      QStringLiteral("too_many_login_failures"), QStringLiteral("too_many_accounts"),
      QStringLiteral("forbidden_host"),          QStringLiteral("pairing_not_found"),
      QStringLiteral("pairing_not_allowed"),     QStringLiteral("rate_limited")};
  // A listed code without a message, or with one that plainLine empties, falls through. None of
  // the listed codes has a fixed text below, so it ends at the last line.
  if (codesWithMessage.contains(error.error()) && error.message()) {
    const QString message = plainLine(*error.message());
    if (!message.isEmpty()) return message;
  }
  if (error.error() == u"account_not_found")
    return QStringLiteral("Ящик больше не подключён к веб-версии. Подключите его заново.");
  if (error.error() == u"provider_disabled")
    return QStringLiteral("Вход через этот сервис сейчас выключен на сервере Olvik.");
  if (error.error() == u"oauth_unavailable")
    return QStringLiteral("Сервис входа временно недоступен. Попробуйте чуть позже.");
  return QStringLiteral("Сервер Olvik не ответил. Попробуйте ещё раз чуть позже.");
}

} // namespace

QString describeMailError(const std::exception &error, const MailErrorContext &context) {
  if (dynamic_cast<const MailAuthException *>(&error)) return refusedLogin(context);
  if (dynamic_cast<const OperationTimeout *>(&error) || dynamic_cast<const ImapTimeout *>(&error) ||
      dynamic_cast<const SmtpTimeout *>(&error))
    return QStringLiteral("Сервер не ответил вовремя. Проверьте интернет.");
  // Connect errors of both protocols are reduced to one reason, so the tests below serve both;
  // imapConnect stays set to tell which server was meant. For other errors the optional is empty
  // and equals none of the reasons.
  std::optional<ConnectFailure> connectFailure;
  const auto *imapConnect = dynamic_cast<const ImapConnectError *>(&error);
  if (imapConnect) connectFailure = imapConnect->failure();
  if (const auto *smtp = dynamic_cast<const SmtpConnectError *>(&error)) connectFailure = smtp->failure();
  // Named by the server's role, so the user knows which of the two settings to check.
  if (connectFailure == ConnectFailure::silent)
    return imapConnect ? QStringLiteral("Сервер входящей почты (IMAP) не ответил. Проверьте адрес и порт сервера.")
                       : QStringLiteral("Сервер исходящей почты (SMTP) не ответил. Проверьте адрес и порт сервера.");
  if (connectFailure == ConnectFailure::notMailServer)
    return imapConnect
               ? QStringLiteral("Сервер входящей почты ответил не по протоколу IMAP. Проверьте адрес и порт сервера.")
               : QStringLiteral("Сервер исходящей почты ответил не по протоколу SMTP. Проверьте адрес и порт сервера.");
  if (connectFailure == ConnectFailure::tls)
    return QStringLiteral("Не удалось установить защищённое соединение с сервером.");
  if (connectFailure == ConnectFailure::hostNotFound)
    return QStringLiteral("Сервер не найден. Проверьте адрес сервера.");
  // Connect failures not named above end here together with dropped connections, so a new
  // ConnectFailure value gets this text unless it is tested earlier.
  if (connectFailure || dynamic_cast<const ImapConnectionLost *>(&error) ||
      dynamic_cast<const SmtpConnectionLost *>(&error))
    return QStringLiteral("Нет связи с почтовым сервером. Проверьте интернет.");
  if (const auto *relay = dynamic_cast<const RelayError *>(&error)) return relayErrorText(*relay);
  // The HTTP client of the relay (and of the image downloader): no connection, no
  // answer in time, or an error status without a relay error code.
  if (dynamic_cast<const HttpError *>(&error))
    return QStringLiteral("Сервер Olvik не ответил. Попробуйте ещё раз чуть позже.");
  // Without the keyring no secret can be read or kept: the user has to unlock it or let Olvik in.
  if (dynamic_cast<const SecureStoreError *>(&error))
    return QStringLiteral("Системное хранилище паролей (связка ключей) не ответило. Разблокируйте его или "
                          "разрешите Olvik доступ к нему и попробуйте ещё раз.");
  if (const auto *imap = dynamic_cast<const ImapProtocolError *>(&error)) {
    const QString server = plainLine(imap->server());
    // Without a name the sentence is worded differently, so no hole is left where the server would
    // stand.
    if (server.isEmpty()) return QStringLiteral("Почтовый сервер ответил так, что Olvik не может его понять.");
    return QStringLiteral("Почтовый сервер %1 ответил так, что Olvik не может его понять.").arg(server);
  }
  // The letter may already have gone out, so a plain "try again" could send a second copy. The
  // next case can offer a retry because there the letter was not sent.
  if (dynamic_cast<const SmtpDeliveryUnknown *>(&error))
    return QStringLiteral("Сервер отправки не подтвердил, что принял письмо: оно могло уйти. Проверьте папку "
                          "«Отправленные», прежде чем повторить.");
  if (dynamic_cast<const SmtpOutOfOrderReply *>(&error))
    return QStringLiteral("Сервер отправки ответил не по порядку, и письмо не ушло. Попробуйте ещё раз.");
  if (dynamic_cast<const NewerMailDatabaseError *>(&error))
    return QStringLiteral("Файл почты записан более новой версией Olvik. Обновите программу — файл оставлен "
                          "как есть.");
  // This block and the next return only if some visible text is left after cleaning. Otherwise
  // control runs on to the general message, so the user never sees a prefix with nothing after the
  // colon.
  if (const auto *imap = dynamic_cast<const ImapCommandError *>(&error)) {
    const QString message = plainLine(imap->serverText());
    if (!message.isEmpty()) return QStringLiteral("Почтовый сервер ответил ошибкой: ") + message;
  }
  if (const auto *smtp = dynamic_cast<const SmtpReplyError *>(&error)) {
    const QString message = plainLine(smtp->serverText());
    if (!message.isEmpty()) return QStringLiteral("Сервер отправки ответил ошибкой: ") + message;
  }
  return QStringLiteral("Что-то пошло не так. Попробуйте ещё раз.");
}

QString describeMailError(std::exception_ptr error, const MailErrorContext &context) {
  try {
    // Rethrowing a null pointer is undefined behaviour, so it is skipped. A null pointer and a
    // thrown object that is not a std::exception both reach the general text below.
    if (error) std::rethrow_exception(error);
  } catch (const std::exception &e) {
    return describeMailError(e, context);
  } catch (...) {
  }
  return QStringLiteral("Что-то пошло не так. Попробуйте ещё раз.");
}

} // namespace olvik
