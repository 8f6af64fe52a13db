/*
 * Works out the starting contents of a compose screen from a request and the sending account,
 * without changing any state. prefill() copies out a restored message first; otherwise it starts
 * from the request's own values and, when there is a source message, overwrites fields according
 * to the mode. The controller later searches the body for the result of signatureBlock(), so the
 * block has to go into the body unaltered.
 */
#include "features/compose/presentation/compose_prefill.h"

#include "features/accounts/domain/signature.h"
#include "shared/domain/formatters.h"
#include "util/ecma_regex.h"

#include <QRegularExpression>
#include <QSet>

namespace olvik {

namespace {

// `contacts` without the address `own` and without repeated addresses (the first stays).
QList<MailContact> withoutOwnAndRepeats(const QList<MailContact> &contacts, const QString &own,
                                        QSet<QString> seen = {}) {
  QList<MailContact> result;
  for (const MailContact &contact : contacts) {
    // Addresses that differ only in case count as the same, so entries passed in through `seen`
    // must be lower-cased as well.
    const QString key = contact.email.toLower();
    if (key == own.toLower() || seen.contains(key)) continue;
    seen.insert(key);
    result.append(contact);
  }
  return result;
}

// Trimming first keeps blank lines at the ends out of the quote. "a\nb" gives "> a\n> b"; an empty
// text still gives one "> " line, because split() returns a single empty string.
QString quoted(const QString &text) {
  QStringList lines = text.trimmed().split(u'\n');
  for (QString &line : lines) line.prepend(QStringLiteral("> "));
  return lines.join(u'\n');
}

QString senderLine(const MailContact &sender) {
  return sender.displayName() + QStringLiteral(" <") + sender.email + u'>';
}

} // namespace

QString prefixedSubject(const QString &prefix, const QString &subject) {
  // The prefix is escaped to match literally. With "Re", the subject "re : Plan" stays as it is
  // and "Plan" becomes "Re: Plan"; "Reply" gets the prefix too, because no colon follows its "Re".
  const QRegularExpression pattern = ecmaRegex(
      QStringLiteral("^\\s*") + QRegularExpression::escape(prefix) + QStringLiteral("\\s*:"), {.ignoreCase = true});
  if (pattern.match(subject).hasMatch()) return subject;
  return prefix + QStringLiteral(": ") + subject;
}

QString signatureBlock(const EmailAccount &account) {
  const QString signature = signatureFor(account);
  return signature.isEmpty() ? QString() : QStringLiteral("\n\n") + signature;
}

QString guessMediaType(const QString &fileName) {
  static const QList<std::pair<QString, QString>> types{
      {QStringLiteral(".jpg"), QStringLiteral("image/jpeg")},
      {QStringLiteral(".jpeg"), QStringLiteral("image/jpeg")},
      {QStringLiteral(".png"), QStringLiteral("image/png")},
      {QStringLiteral(".heic"), QStringLiteral("image/heic")},
      {QStringLiteral(".gif"), QStringLiteral("image/gif")},
      {QStringLiteral(".pdf"), QStringLiteral("application/pdf")},
      {QStringLiteral(".doc"), QStringLiteral("application/msword")},
      {QStringLiteral(".docx"),
       QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")},
      {QStringLiteral(".xls"), QStringLiteral("application/vnd.ms-excel")},
      {QStringLiteral(".xlsx"), QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")},
      {QStringLiteral(".txt"), QStringLiteral("text/plain")},
      {QStringLiteral(".zip"), QStringLiteral("application/zip")},
  };
  // The last dot decides, and the contents are not looked at: "a.b.PDF" is a PDF, while "a.tar.gz"
  // yields ".gz", which is not in the table and falls through to the general type.
  const qsizetype dot = fileName.lastIndexOf(u'.');
  if (dot >= 0) {
    const QString extension = fileName.mid(dot).toLower();
    for (const auto &[known, type] : types)
      if (extension == known) return type;
  }
  return QStringLiteral("application/octet-stream");
}

ComposeFill prefill(const ComposeRequest &request, const EmailAccount &account) {
  // Returned before any signature is added, because the restored body already holds the one it was
  // written with.
  if (request.restoredMessage) {
    const OutgoingMessage &message = *request.restoredMessage;
    return {message.to, message.cc, message.bcc, message.subject, message.body, message.attachments};
  }
  ComposeFill fill{request.to,
                   request.cc,
                   request.bcc,
                   request.subject.value_or(QString()),
                   request.body.value_or(QString()) + signatureBlock(account),
                   request.attachments};
  // Without a source message, a reply or forward also opens with just the request's own values.
  if (!request.source) return fill;
  const MailSummary &source = request.source->summary;
  const QString quote = request.quotedText.value_or(QString());
  switch (request.mode) {
  case ComposeMode::reply:
  case ComposeMode::replyAll: {
    // The sender's Reply-To, when there is one, takes precedence over From.
    const MailContact answerTo = source.replyTo.value_or(source.from);
    fill.to = {answerTo};
    if (request.mode == ComposeMode::replyAll) {
      // The contact answered stays first, even when it is the account's own address.
      fill.to += withoutOwnAndRepeats(source.to, account.email, {answerTo.email.toLower()});
      fill.cc = withoutOwnAndRepeats(source.cc, account.email);
    }
    fill.subject = prefixedSubject(QStringLiteral("Re"), source.subject);
    // Replaces the request's own body. The signature stands above the quote, so a search from the
    // start finds it before the same text inside the quote.
    fill.body = signatureBlock(account) + QStringLiteral("\n\n") + fullMailDate(source.date) + QStringLiteral(", ") +
                senderLine(source.from) + QStringLiteral(" написал(а):\n") + quoted(quote);
    break;
  }
  case ComposeMode::forward: {
    QStringList toAddresses;
    for (const MailContact &contact : source.to) toAddresses.append(contact.email);
    fill.subject = prefixedSubject(QStringLiteral("Fwd"), source.subject);
    // The forwarded text follows its header lines without "> " marks. The source's files are not
    // part of the fill; the controller downloads them after opening.
    fill.body =
        signatureBlock(account) + QStringLiteral("\n\n") +
        QStringList{QStringLiteral("---------- Пересланное письмо ----------"),
                    QStringLiteral("От: ") + senderLine(source.from),
                    QStringLiteral("Дата: ") + fullMailDate(source.date), QStringLiteral("Тема: ") + source.subject,
                    QStringLiteral("Кому: ") + toAddresses.join(QStringLiteral(", "))}
            .join(u'\n') +
        QStringLiteral("\n\n") + quote.trimmed();
    break;
  }
  case ComposeMode::blank: break;
  }
  return fill;
}

} // namespace olvik
