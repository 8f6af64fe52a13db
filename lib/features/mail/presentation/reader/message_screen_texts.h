#pragma once

#include "features/accounts/domain/email_account.h"
#include "features/mail/domain/link_check.h"
#include "shared/domain/message_body.h"
#include "shared/domain/message_item.h"

#include <QList>
#include <QString>
#include <QUrl>

namespace olvik {

// What the message screen shows and decides that needs no service: the texts
// of its header, thread cards and attachments, the split of a thread around
// the open message and what becomes of a link. Pure functions; any thread.

// Whether HTML has an image whose src is written directly as `src=`, an
// optional quote and an http(s) address; blanks around "=" do not count.
bool hasRemoteImageTag(const QString &html);

// "кому: " and the display names of To then Cc, or "вам" when both are empty.
QString recipientsLine(const MailSummary &summary);
// "Имя <адрес>" when the contact has a name, else the bare address.
QString contactText(const MailContact &contact);
QString contactsText(const QList<MailContact> &contacts);

// "Вложение" for one, else "Вложения · " and the count.
QString attachmentsHeading(qsizetype count);

// "Ответить всем" is offered when To and Cc together hold more than one address.
bool offersReplyAll(const MailSummary &summary);

// The message is the user's own: it lies in a sent folder, or its sender is
// one of the accounts' addresses (letter case ignored).
bool isOwnMessage(const MessageItem &item, const QList<EmailAccount> &accounts);
// Who a message is from, as a conversation lists it: "Вы" for an own message.
QString conversationSender(const MessageItem &item, const QList<EmailAccount> &accounts);

// The line under a thread card's name: the preview, else the subject, else
// "(без текста)".
QString threadCardText(const MailSummary &summary);

// The thread's messages before and after the open one; both empty when the
// open message is not in the list.
struct ThreadSplit {
  QList<MessageItem> before;
  QList<MessageItem> after;
};
ThreadSplit splitThread(const QList<MessageItem> &thread, const MessageRef &open);

// Where a link of the body goes: web links to the system's browser, mailto to
// compose, anything else nowhere.
enum class LinkTarget { browser, compose, ignore };
LinkTarget linkTargetOf(const QUrl &uri);

// The question asked before opening a link that checkLink holds back: what
// its text claims, where it really leads (credentials left out) and that a
// user name or password in it is not handed on.
QString linkQuestionText(const LinkCheck &check);

// The text a reply quotes: the plain text, else the text of the HTML, else "".
QString quotedTextOf(const MessageBody &body);

} // namespace olvik
