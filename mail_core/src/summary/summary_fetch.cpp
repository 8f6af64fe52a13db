#include "summary/summary_fetch.h"

#include "imap/imap_client.h"
#include "imap/imap_error.h"
#include "remote/uid_set.h"
#include "summary/mail_text.h"

#include <QCoroFuture>
#include <QFuture>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <array>

namespace olvik {

namespace {

// The header fields the classifier reads, in the order they are requested.
constexpr std::array<const char *, 24> kSignalHeaderNames{"LIST-UNSUBSCRIBE",
                                                          "LIST-ID",
                                                          "PRECEDENCE",
                                                          "AUTO-SUBMITTED",
                                                          "X-SPAM-FLAG",
                                                          "X-SPAM-STATUS",
                                                          "X-SPAM",
                                                          "X-YANDEX-SPAM",
                                                          "FEEDBACK-ID",
                                                          "IN-REPLY-TO",
                                                          "REFERENCES",
                                                          "X-MC-USER",
                                                          "X-MAILCHIMP-CAMPAIGN",
                                                          "X-CAMPAIGN",
                                                          "X-CAMPAIGNID",
                                                          "X-CAMPAIGN-ID",
                                                          "X-MAILGUN-TAG",
                                                          "X-SG-EID",
                                                          "X-SES-OUTGOING",
                                                          "X-UNISENDER-MESSAGE-ID",
                                                          "X-SENDSAY-ID",
                                                          "X-SENDPULSE-ID",
                                                          "X-MINDBOX-MESSAGE",
                                                          "X-DASHAMAIL-ID"};

// First-pass lengths: most previews come from these; only HTML whose start
// held no visible text is fetched again, longer.
constexpr int kPlainStart = 2048;
constexpr int kHtmlStart = 16384;
constexpr int kSecondPassStart = 65536;

// What one message's answer may carry in literals. A summary holds an
// envelope, a body structure and two dozen header fields: kilobytes, or tens of
// them in a long thread's References. A message beyond that (a megabyte of
// subject) comes back cut rather than failing the whole command, so that one
// message cannot stop its folder. A preview start holds at most what was
// asked, plus room for the odd literal in an item the server adds unasked.
constexpr qsizetype kSummaryAnswerBudget = 1024 * 1024;
constexpr qsizetype kUnaskedAnswerRoom = 64 * 1024;

// The text part a preview is cut from.
struct PreviewEntry {
  qint64 uid = 0;
  QByteArray fetchId;
  bool isHtml = false;
  QString charset;
  QString encoding;
  quint64 size = 0; // as transferred
};

bool isSectionNumber(QByteArrayView id) {
  if (id.isEmpty()) return false;
  for (const char c : id)
    if (!(c >= '0' && c <= '9') && c != '.') return false;
  return true;
}

} // namespace

const ImapBodyPart *locateTextPart(const ImapBodyPart &root) {
  const ImapBodyPart *plain = nullptr;
  const ImapBodyPart *html = nullptr;
  const auto walk = [&](const auto &self, const ImapBodyPart &part) -> void {
    if (!part.children.isEmpty()) {
      if (part.type == "message" && part.subtype == "rfc822") return;
      for (const ImapBodyPart &child : part.children) self(self, child);
      return;
    }
    if (part.isAttachment()) return;
    if (part.type.isEmpty() || (part.type == "text" && part.subtype == "plain")) {
      if (!plain) plain = &part;
    } else if (part.type == "text" && part.subtype == "html") {
      if (!html) html = &part;
    }
  };
  walk(walk, root);
  return plain ? plain : html;
}

namespace {

std::optional<PreviewEntry> previewEntryFor(const ImapFetchData &message) {
  if (!message.bodyStructure || !message.uid) return std::nullopt;
  const ImapBodyPart *part = locateTextPart(*message.bodyStructure);
  if (!part) return std::nullopt;
  PreviewEntry entry;
  entry.uid = *message.uid;
  entry.fetchId = part->section.isEmpty() ? QByteArray("1") : part->section;
  // Only section numbers go into BODY.PEEK[…]; anything else would be our own syntax error.
  if (!isSectionNumber(entry.fetchId)) return std::nullopt;
  entry.isHtml = part->type == "text" && part->subtype == "html";
  entry.charset = part->charset();
  entry.encoding = QString::fromLatin1(part->encoding);
  entry.size = part->size.value_or(0);
  return entry;
}

// The preview one part's start gives, and whether the start read as HTML.
struct StartPreview {
  PreviewEntry entry;
  QString preview;
  bool html = false;
};

// The previews of fetched starts, in their order. Pure: it runs on a worker
// thread, since a chunk of newsletters costs the event loop a frame or more.
QList<StartPreview> previewsOfStarts(const QList<std::pair<PreviewEntry, QByteArray>> &starts, bool asHtml) {
  QList<StartPreview> previews;
  previews.reserve(starts.size());
  for (const auto &[entry, start] : starts) {
    const QString text = decodePartialText(start, entry.charset, entry.encoding);
    const bool html = asHtml || entry.isHtml || looksLikeHtml(text);
    previews.append(StartPreview{entry, previewFromText(html ? htmlToText(text) : text), html});
  }
  return previews;
}

// Fetches the first `limitFor(entry)` bytes of each entry's part, one command
// per (part, length), and works out their previews (as HTML when asHtml) on a
// worker thread, each group's while the next group's command runs. The
// previews come in the order of the groups and, within one, of the answer.
// A group the server refuses (NO/BAD) keeps what came before the refusal and
// the rest goes without; other failures propagate.
template <typename LimitFor>
QCoro::Task<QList<StartPreview>> fetchStartPreviews(ImapClient *client, QList<PreviewEntry> entries, LimitFor limitFor,
                                                    bool asHtml) {
  struct Group {
    QByteArray fetchId;
    int limit = 0;
    QList<qint64> uids;
    QHash<qint64, const PreviewEntry *> entries;
  };
  QList<Group> groups;
  for (const PreviewEntry &entry : entries) {
    const int limit = limitFor(entry);
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const Group &g) { return g.fetchId == entry.fetchId && g.limit == limit; });
    if (it == groups.end()) {
      groups.append(Group{entry.fetchId, limit, {}, {}});
      it = groups.end() - 1;
    }
    it->uids.append(entry.uid);
    it->entries.insert(entry.uid, &entry);
  }

  // Started work holds copies only, so a failure may leave it to finish alone.
  QList<QFuture<QList<StartPreview>>> working;
  for (Group &group : groups) {
    QList<std::pair<PreviewEntry, QByteArray>> arrived;
    // A message's start is taken once, even if the server sent it twice; a
    // server that sends more than the start asked for costs no more work.
    const auto onMessage = [&group, &arrived](ImapFetchData message) {
      const PreviewEntry *entry = group.entries.take(*message.uid);
      if (!entry) return;
      if (const std::optional<QByteArray> data = message.sectionData(group.fetchId))
        arrived.append({*entry, data->left(group.limit)});
    };
    const QString items =
        QStringLiteral("(UID BODY.PEEK[%1]<0.%2>)").arg(QString::fromLatin1(group.fetchId)).arg(group.limit);
    auto fetching = client->uidFetchEach(uidSetText(group.uids), items, onMessage, group.limit + kUnaskedAnswerRoom);
    try {
      co_await fetching;
    } catch (const ImapCommandError &) {
      // A refused group: the messages not yet in go without a preview.
    }
    working.append(QtConcurrent::run(previewsOfStarts, std::move(arrived), asHtml));
  }
  QList<StartPreview> previews;
  for (QFuture<QList<StartPreview>> &work : working) previews += co_await work;
  co_return previews;
}

QCoro::Task<QHash<qint64, QString>> fetchPreviews(ImapClient *client, QList<PreviewEntry> entries) {
  const auto firstPassLimit = [](const PreviewEntry &entry) { return entry.isHtml ? kHtmlStart : kPlainStart; };
  auto firstPass = fetchStartPreviews(client, entries, firstPassLimit, false);
  const QList<StartPreview> first = co_await firstPass;
  QHash<qint64, QString> previews;
  QList<PreviewEntry> secondPass;
  for (const StartPreview &start : first) {
    if (start.preview.isEmpty() && start.html && start.entry.size > quint64(firstPassLimit(start.entry)))
      secondPass.append(start.entry);
    else
      previews.insert(start.entry.uid, start.preview);
  }

  if (!secondPass.isEmpty()) {
    const auto longerLimit = [](const PreviewEntry &) { return kSecondPassStart; };
    auto longer = fetchStartPreviews(client, secondPass, longerLimit, true);
    for (const StartPreview &start : co_await longer) previews.insert(start.entry.uid, start.preview);
  }
  co_return previews;
}

} // namespace

QString summaryFetchSpec(bool gmailExtensions) {
  QString spec = QStringLiteral("(UID FLAGS INTERNALDATE RFC822.SIZE ENVELOPE BODYSTRUCTURE");
  if (gmailExtensions) spec += QStringLiteral(" X-GM-LABELS X-GM-THRID");
  spec += QStringLiteral(" BODY.PEEK[HEADER.FIELDS (");
  for (std::size_t i = 0; i < kSignalHeaderNames.size(); ++i) {
    if (i > 0) spec += u' ';
    spec += QLatin1String(kSignalHeaderNames[i]);
  }
  spec += QStringLiteral(")])");
  return spec;
}

QCoro::Task<QList<MailSummary>> fetchSummaries(ImapClient *client, QList<qint64> uids, bool gmailExtensions) {
  const QString set = uidSetText(uids);
  if (set.isEmpty()) co_return QList<MailSummary>();
  QList<ImapFetchData> messages =
      co_await client->uidFetch(set, summaryFetchSpec(gmailExtensions), kSummaryAnswerBudget, ImapOverBudget::cut);
  messages.removeIf([](const ImapFetchData &message) { return !message.uid.has_value(); });
  // UIDs are positive (RFC 3501 section 2.3.1.1); a row under UID 0 could
  // never be addressed again.
  for (const ImapFetchData &message : messages) {
    if (*message.uid == 0) {
      client->disconnectFromServer();
      throw ImapProtocolError(QStringLiteral("Сервер IMAP прислал недопустимый UID 0"), client->host());
    }
  }

  QList<PreviewEntry> entries;
  for (const ImapFetchData &message : messages)
    if (std::optional<PreviewEntry> entry = previewEntryFor(message)) entries.append(*entry);
  // The preview commands go out first; the summaries are built while the
  // server answers them.
  std::optional<QCoro::Task<QHash<qint64, QString>>> previewing;
  if (!entries.isEmpty()) previewing = fetchPreviews(client, entries);
  QList<MailSummary> summaries;
  std::exception_ptr failure;
  try {
    summaries.reserve(messages.size());
    for (const ImapFetchData &message : messages) summaries.append(MailSummary::fromMimeMessage(message, QString()));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!previewing) {
    if (failure) std::rethrow_exception(failure);
    co_return summaries;
  }
  const QHash<qint64, QString> previews = co_await *previewing;
  if (failure) std::rethrow_exception(failure);
  for (MailSummary &summary : summaries) {
    const auto preview = previews.constFind(summary.uid);
    if (preview != previews.cend()) summary.preview = *preview;
  }
  co_return summaries;
}

} // namespace olvik
