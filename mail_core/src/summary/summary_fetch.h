#pragma once

#include "imap/imap_response.h"
#include "summary/mail_summary.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace olvik {

class ImapClient;

// The FETCH item list of a summary: flags, dates, size, ENVELOPE, BODYSTRUCTURE,
// Gmail's labels and thread id where the server has them, and the header
// fields the classifier reads. BODY.PEEK leaves \Seen alone.
QString summaryFetchSpec(bool gmailExtensions);

// The part a preview is cut from: the first text/plain leaf (or leaf without a
// type), else the first text/html leaf, depth-first, skipping attachments and
// not entering embedded messages; nullptr when there is none.
const ImapBodyPart *locateTextPart(const ImapBodyPart &root);

// The summaries of these UIDs in the selected folder, each with a preview cut
// from the start of its text part: one UID FETCH, then one partial fetch per
// distinct (text part, length), and rarely a second, longer one for HTML whose
// start held no visible text. Messages the server does not return are left out.
// A preview fetch the server refuses (NO/BAD) costs only those previews; every
// other failure is the caller's. Runs on the client's thread; the client must
// stay alive until the task ends.
QCoro::Task<QList<MailSummary>> fetchSummaries(ImapClient *client, QList<qint64> uids, bool gmailExtensions);

} // namespace olvik
