/*
 * Words and small decisions of the message screen, worked out from the message data alone. Contact
 * and message fields are turned into Russian labels with a fallback where a field is empty, and
 * links and threads are sorted into the cases the screen handles. Nothing is stored between calls
 * except one compiled pattern, so each result depends only on the arguments.
 */
#include "features/mail/presentation/reader/message_screen_texts.h"

#include "summary/mail_text.h"

#include <QRegularExpression>
#include <QStringList>

namespace olvik {

bool hasRemoteImageTag(const QString &html) {
  // The "[^>]+" keeps the match inside a single tag. An image with a "cid:" or "data:" source does
  // not count, while "<IMG SRC=HTTPS:" does, as case is ignored.
  static const QRegularExpression pattern(QStringLiteral(R"(<img[^>]+src=["']?https?:)"),
                                          QRegularExpression::CaseInsensitiveOption);
  return pattern.match(html).hasMatch();
}

QString recipientsLine(const MailSummary &summary) {
  QStringList names;
  for (const MailContact &contact : summary.to) names << contact.displayName();
  for (const MailContact &contact : summary.cc) names << contact.displayName();
  return QStringLiteral("кому: ") + (names.isEmpty() ? QStringLiteral("вам") : names.join(QStringLiteral(", ")));
}

QString contactText(const MailContact &contact) {
  // A name that is present but empty counts as no name, which avoids showing " <address>" with
  // nothing before it.
  if (contact.name && !contact.name->isEmpty()) return *contact.name + QStringLiteral(" <") + contact.email + u'>';
  return contact.email;
}

QString contactsText(const QList<MailContact> &contacts) {
  QStringList texts;
  for (const MailContact &contact : contacts) texts << contactText(contact);
  return texts.join(QStringLiteral(", "));
}

QString attachmentsHeading(qsizetype count) {
  return count == 1 ? QStringLiteral("Вложение") : QStringLiteral("Вложения · %1").arg(count);
}

// Entries are counted as they stand, with the user's own address and repeats included: one To and
// one Cc make 2, so the reply is offered.
bool offersReplyAll(const MailSummary &summary) { return summary.to.size() + summary.cc.size() > 1; }

bool isOwnMessage(const MessageItem &item, const QList<EmailAccount> &accounts) {
  // The folder decides first, so a sent message counts as own even when its sender matches no
  // account, or when the account list is empty.
  if (item.role == MailboxRole::sent) return true;
  const QString sender = item.summary.from.email.toLower();
  for (const EmailAccount &account : accounts)
    if (account.email.toLower() == sender) return true;
  return false;
}

QString conversationSender(const MessageItem &item, const QList<EmailAccount> &accounts) {
  return isOwnMessage(item, accounts) ? QStringLiteral("Вы") : item.summary.from.displayName();
}

QString threadCardText(const MailSummary &summary) {
  if (!summary.preview.isEmpty()) return summary.preview;
  if (!summary.subject.isEmpty()) return summary.subject;
  return QStringLiteral("(без текста)");
}

ThreadSplit splitThread(const QList<MessageItem> &thread, const MessageRef &open) {
  for (qsizetype i = 0; i < thread.size(); ++i)
    if (thread[i].ref == open) return {thread.mid(0, i), thread.mid(i + 1)};
  return {};
}

LinkTarget linkTargetOf(const QUrl &uri) {
  const QString scheme = uri.scheme().toLower();
  if (scheme == u"mailto") return LinkTarget::compose;
  if ((scheme == u"http" || scheme == u"https") && !uri.host().isEmpty()) return LinkTarget::browser;
  return LinkTarget::ignore;
}

QString linkQuestionText(const LinkCheck &check) {
  QStringList parts;
  // The two warnings are independent and each appears only when it applies; the line with the real
  // target always closes the question, giving one to three lines.
  if (!check.claimed.isEmpty())
    parts.append(QStringLiteral("Текст ссылки — «") + check.claimed +
                 QStringLiteral("», но ведёт она на другой адрес."));
  if (check.hadCredentials) parts.append(QStringLiteral("В ссылке есть имя пользователя или пароль, их не передадим."));
  parts.append(QStringLiteral("Откроется: ") + linkForDisplay(check.target));
  return parts.join(u'\n');
}

QString quotedTextOf(const MessageBody &body) {
  // A plain part that exists but is empty falls through to the HTML, so the quote is not left
  // blank when the HTML has text.
  if (body.plain && !body.plain->isEmpty()) return *body.plain;
  return htmlToText(body.html.value_or(QString()));
}

} // namespace olvik
