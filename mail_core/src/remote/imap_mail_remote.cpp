/*
 * Carries out mailbox operations as IMAP commands on one connection. Most operations first turn
 * their UIDs into a set or range, then make sure the folder is selected, send the command and
 * filter the answer by UID. The remembered selection is shared by them: select() renews it, the
 * client's count signal and append() mark it as outdated, and status() answers from it while it
 * still holds. Message bodies take one of two paths, whole or part by part, and both end in the
 * same MailBody, whose attachment ids can later be handed to attachment(). Since the selection is
 * shared state, operations must not overlap.
 */
#include "remote/imap_mail_remote.h"

#include "imap/imap_error.h"
#include "imap/imap_parser.h"
#include "mime/inline_images.h"
#include "mime/mime_header.h"
#include "mime/mime_message.h"
#include "remote/uid_set.h"
#include "summary/mail_text.h"
#include "summary/summary_fetch.h"
#include "util/ecma_regex.h"

#include <QHash>
#include <QRegularExpression>

#include <limits>
#include <stdexcept>

namespace olvik {

namespace {

const QString kDefaultFileName = QStringLiteral("Вложение");
// Command texts live outside the coroutines (GCC 12 coroutine rule, docs/development.md).
const QString kAddFlags = QStringLiteral("+FLAGS");
const QString kRemoveFlags = QStringLiteral("-FLAGS");
// As a LIST pattern, "*" matches names at every hierarchy level, so one command returns nested
// folders too.
const QString kEverything = QStringLiteral("*");
const QString kUidItem = QStringLiteral("(UID)");
const QString kEnvelopeItems = QStringLiteral("(UID ENVELOPE)");
const QString kStructureItems = QStringLiteral("(UID BODYSTRUCTURE)");
// BODY.PEEK reads the content without setting \Seen; a plain BODY[] fetch would mark the message
// as read on the server.
const QString kWholeMessageItems = QStringLiteral("(UID BODY.PEEK[])");
const QString kFlagsItems = QStringLiteral("(UID FLAGS)");
const QString kUtf8 = QStringLiteral("UTF-8");
const QString kDefaultMediaType = QStringLiteral("application/octet-stream");
// Literal bytes one message's answer may carry when only its UID and flags, or
// its body structure, were asked for: any literal there is the server's extra.
constexpr qsizetype kFlagsAnswerBudget = 64 * 1024;
constexpr qsizetype kStructureAnswerBudget = 1024 * 1024;
// An envelope names its recipients: a long list runs to hundreds of kilobytes.
constexpr qsizetype kEnvelopeAnswerBudget = 1024 * 1024;
// Room beyond a part's announced size: servers count line ends and encodings
// their own way, and may add the odd literal unasked.
constexpr qsizetype kPartSlack = 64 * 1024;

// The literal bytes of an answer that carries parts of this announced size in all.
qsizetype partsBudget(quint64 size) {
  // Clamped before the slack is added, so a huge announced size cannot overflow the sum, and again
  // after it, so the result stays within the client's limit. For example, 204800 gives 204800 +
  // 25600 + 65536 = 295936, if the limit allows that much.
  const quint64 total = std::min<quint64>(size, quint64(ImapParser::kMaxResponseLiterals));
  return qsizetype(std::min<quint64>(total + total / 8 + kPartSlack, quint64(ImapParser::kMaxResponseLiterals)));
}

// Accepts digits and dots only, as in "1.2". The id is pasted into a FETCH command between
// brackets, so a space, a bracket or a line end in it would change the command.
bool isSectionNumber(QStringView id) {
  if (id.isEmpty()) return false;
  for (const QChar c : id)
    if (!(c >= u'0' && c <= u'9') && c != u'.') return false;
  return true;
}

QString checkedSection(const QString &id) {
  if (!isSectionNumber(id)) throw std::invalid_argument("Неверный номер части письма");
  return id;
}

// A quoted string for SEARCH criteria; the client sends it as a literal when
// it holds CR, LF or 8-bit text.
QString quoted(QString text) {
  // Backslashes must be doubled first: done second, this step would also double the ones put in
  // front of the quotes. So a"b becomes "a\"b".
  text.replace(u'\\', QStringLiteral("\\\\"));
  text.replace(u'"', QStringLiteral("\\\""));
  return u'"' + text + u'"';
}

bool isRestrictedNameChar(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
         QStringView(u"!#$&-^_.+").contains(c);
}

// The media type as it may stand in a response header: two names of letters,
// digits and the few marks media type names allow. Anything else in a
// server's structure could end the header it is written into.
QString safeMediaType(const QString &mediaType, const QString &fallback) {
  // Both sides of the slash must be non-empty: "/png" and "image/" give the fallback. A second
  // slash, as in "a/b/c", fails the character check below, because only the first one is exempt.
  const qsizetype slash = mediaType.indexOf(u'/');
  if (slash <= 0 || slash == mediaType.size() - 1) return fallback;
  for (qsizetype i = 0; i < mediaType.size(); ++i)
    if (i != slash && !isRestrictedNameChar(mediaType[i])) return fallback;
  return mediaType.toLower();
}

// Content-ID headers are written as <id>; images are keyed by the bare id, so "<a@b>" becomes
// "a@b". Each bracket is removed on its own, so a missing one does no harm.
QString stripAngles(QString id) {
  id = id.trimmed();
  if (id.startsWith(u'<')) id.remove(0, 1);
  if (id.endsWith(u'>')) id.chop(1);
  return id;
}

} // namespace

ImapMailRemote::ImapMailRemote(ImapClient *client, bool gmailExtensions)
    : m_client(client), m_gmailExtensions(gmailExtensions) {
  // The new counts themselves are ignored, as selectedCount() asks the client; only the fact that
  // something changed is kept. The connection has no receiver object to end it, so the destructor
  // must disconnect it, or the client, which outlives this object, would call into freed memory.
  m_countWatch = QObject::connect(m_client, &ImapClient::messageCountChanged,
                                  [this](quint32, quint32) { m_selectionChanged = true; });
}

ImapMailRemote::~ImapMailRemote() { QObject::disconnect(m_countWatch); }

QCoro::Task<> ImapMailRemote::select(QString path, bool refresh) {
  // Reuse needs both sides to agree: our own record of the path and the client's current
  // selection. A mere count change does not force a new SELECT here; only an append to the folder
  // or a refresh does.
  if (!refresh && !m_staleSelection && m_selectedPath == path && m_selected && m_client->selectedPath() == path)
    co_return;
  // A failed SELECT leaves no folder selected, so forget ours before trying.
  m_selectedPath.reset();
  m_selected.reset();
  const ImapSelectInfo info = co_await m_client->select(path);
  m_selectedPath = path;
  m_selected = info;
  // Cleared only after the SELECT has answered, so that a count signal raised while it runs does
  // not make the fresh figures look outdated.
  m_selectionChanged = false;
  m_staleSelection = false;
}

qint64 ImapMailRemote::checkedUid(quint32 uid) const {
  // UIDs are positive (RFC 3501 section 2.3.1.1): a server that names UID 0 is
  // broken, and the connection is dropped as for any answer that is not IMAP.
  if (uid == 0) {
    // Dropping the connection before throwing keeps later operations from going on with a server
    // whose answers cannot be relied on.
    m_client->disconnectFromServer();
    throw ImapProtocolError(QStringLiteral("Сервер IMAP прислал недопустимый UID 0"), m_client->host());
  }
  return uid;
}

// One UID 0 fails the whole list, so the caller gets no partial result.
QList<qint64> ImapMailRemote::checkedUids(const QList<quint32> &uids) const {
  QList<qint64> out;
  out.reserve(uids.size());
  for (const quint32 uid : uids) out.append(checkedUid(uid));
  return out;
}

// Reads the client's live count, not m_selected->exists, which stays as it was at the SELECT and
// would give wrong sequence ranges once messages arrive or leave.
qint64 ImapMailRemote::selectedCount() const { return m_client->messageCount(); }

QString ImapMailRemote::lastMessagesRange(int count) const {
  const qint64 exists = selectedCount();
  if (exists < 1 || count < 1) return {};
  // With 10 messages and a count of 3 this gives 8:10; with 2 messages and a count of 5 the start
  // would be -2 and is raised to 1, giving 1:2. The numbers are sequence numbers, so the range
  // fits fetch(), not uidFetch().
  const qint64 from = std::max<qint64>(exists - count + 1, 1);
  return QStringLiteral("%1:%2").arg(from).arg(exists);
}

QCoro::Task<> ImapMailRemote::expungeSet(QString uidSet) {
  // Marking must come first, because both expunge commands remove only messages that already carry
  // \Deleted; UID EXPUNGE further limits the removal to the given set.
  const QList<QByteArray> deleted{QByteArrayLiteral("\\Deleted")};
  co_await m_client->uidStore(uidSet, kAddFlags, deleted);
  if (m_client->hasCapability("UIDPLUS"))
    co_await m_client->uidExpunge(uidSet);
  else
    co_await m_client->expunge();
}

QCoro::Task<QList<RemoteFolder>> ImapMailRemote::folders() {
  // The server's list is kept for the lifetime of this object, so folders created or renamed later
  // do not show up in it. A failed LIST leaves it unset, and the next call asks again.
  if (!m_folders) m_folders = co_await m_client->list(QString(), kEverything);
  QList<ListedFolder> listed;
  for (const ImapFolder &folder : *m_folders) {
    // A \Noselect entry is only a node in the hierarchy and cannot be opened, so it is left out
    // before the roles are assigned.
    if (folder.hasAttribute("\\Noselect")) continue;
    ListedFolder entry{folder.path, folder.name, {}};
    for (const QByteArray &attribute : folder.attributes) entry.attributes.append(QString::fromLatin1(attribute));
    listed.append(std::move(entry));
  }
  // Roles are worked out over the complete list at once and matched back by index, so the result
  // must keep the order and length of the listed folders.
  const QList<MailboxRole> roles = MailboxRole::assign(listed, m_gmailExtensions);
  QList<RemoteFolder> result;
  result.reserve(listed.size());
  for (qsizetype i = 0; i < listed.size(); ++i) result.append(RemoteFolder{listed[i].path, listed[i].name, roles[i]});
  co_return result;
}

// Precondition: m_selected is set. heldStatus() checks this, and status() calls it right after a
// successful select().
FolderStatus ImapMailRemote::selectedStatus() const {
  FolderStatus status;
  status.uidValidity = m_selected->uidValidity.value_or(0);
  if (m_selected->uidNext) status.uidNext = *m_selected->uidNext;
  status.exists = m_selected->exists;
  return status;
}

QCoro::Task<FolderStatus> ImapMailRemote::status(QString path) {
  // A SELECT again costs the server a reopening of the folder (tens of
  // milliseconds for a large one, and a slow first FETCH after it). For the
  // folder still selected, NOOP asks for its news instead: while no message
  // arrived or left, the SELECT's figures still hold (UIDVALIDITY cannot change
  // under a selected folder; the server ends the session instead).
  if (heldStatus(path)) {
    co_await m_client->noop();
    // Checked a second time because the answer to the NOOP may have raised the count signal; in
    // that case the held figures are dropped and a full SELECT follows.
    if (const std::optional<FolderStatus> held = heldStatus(path)) co_return *held;
  }
  co_await select(path, /*refresh*/ true);
  // If STATUS does not help either, the status goes out without UIDNEXT. heldStatus() then refuses
  // this selection, so the next status() selects again.
  if (!m_selected->uidNext) co_await askUidNext(path);
  co_return selectedStatus();
}

QCoro::Task<> ImapMailRemote::askUidNext(QString path) {
  // RFC 3501 lets SELECT leave UIDNEXT out (older servers do); STATUS names it.
  // A refusal leaves it unknown, and the caller keeps its own count instead.
  std::optional<quint64> uidNext;
  // Only a refused command is swallowed; other failures, such as a lost connection, still reach
  // the caller.
  try {
    const QList<QByteArray> items{QByteArrayLiteral("UIDNEXT")};
    const ImapMailboxStatus answer = co_await m_client->status(path, items);
    uidNext = answer.item("UIDNEXT");
  } catch (const ImapCommandError &) {
  }
  // Takes only values from 1 to 4294967295, the range of a UID, which also makes the narrowing
  // cast lossless. The selection is checked again because other code may have run during the wait.
  if (uidNext && *uidNext > 0 && *uidNext <= std::numeric_limits<quint32>::max() && m_selected &&
      m_selectedPath == path)
    m_selected->uidNext = quint32(*uidNext);
}

// Sends nothing to the server. An unknown UIDNEXT also counts as not held, so that status() gets
// another chance to learn it.
std::optional<FolderStatus> ImapMailRemote::heldStatus(const QString &path) const {
  if (m_selectedPath != path || !m_selected || !m_selected->uidNext || m_selectionChanged ||
      m_client->selectedPath() != path)
    return std::nullopt;
  return selectedStatus();
}

QCoro::Task<> ImapMailRemote::setFlag(QString path, QList<qint64> uids, MailFlag flag, bool value) {
  // An empty set is caught before any traffic, as IMAP has no notation for an empty UID set;
  // deleteForever() and move() do the same.
  const QString set = uidSetText(uids);
  if (set.isEmpty()) co_return;
  co_await select(path);
  const QList<QByteArray> names{flag.imapName().toLatin1()};
  co_await m_client->uidStore(set, value ? kAddFlags : kRemoveFlags, names);
}

QCoro::Task<QList<qint64>> ImapMailRemote::uidsSince(QString path, qint64 firstUid) {
  const qint64 first = std::max<qint64>(firstUid, 1);
  co_await select(path);
  // A range beyond the last UID still returns the last message; it is dropped below.
  const QString range = QStringLiteral("%1:*").arg(first);
  const QList<ImapFetchData> answer = co_await m_client->uidFetch(range, kUidItem, kFlagsAnswerBudget);
  QList<qint64> uids;
  // If the last UID is 50 and first is 60, "60:*" means 50 to 60 in either order and returns
  // message 50; this comparison removes it. Entries without a UID are skipped.
  for (const ImapFetchData &message : answer)
    if (message.uid && checkedUid(*message.uid) >= first) uids.append(*message.uid);
  co_return uids;
}

QCoro::Task<QList<qint64>> ImapMailRemote::latestUids(QString path, int count) {
  if (count < 1) co_return QList<qint64>();
  co_await select(path);
  // Must follow select(), since the range is computed from the message count of the folder
  // selected at that moment. An empty range means an empty folder.
  const QString range = lastMessagesRange(count);
  if (range.isEmpty()) co_return QList<qint64>();
  const QList<ImapFetchData> answer = co_await m_client->fetch(range, kUidItem, kFlagsAnswerBudget);
  QList<qint64> uids;
  for (const ImapFetchData &message : answer)
    if (message.uid) uids.append(checkedUid(*message.uid));
  co_return uids;
}

QCoro::Task<QList<SentEnvelope>> ImapMailRemote::recentRecipients(QString path, int count) {
  if (count < 1) co_return QList<SentEnvelope>();
  co_await select(path);
  const QString range = lastMessagesRange(count);
  if (range.isEmpty()) co_return QList<SentEnvelope>();
  const QList<ImapFetchData> answer = co_await m_client->fetch(range, kEnvelopeItems, kEnvelopeAnswerBudget);
  QList<SentEnvelope> envelopes;
  for (const ImapFetchData &message : answer) {
    if (!message.envelope) continue;
    SentEnvelope envelope;
    // Both To and Cc count as recipients. A message that names neither still yields an entry, with
    // an empty recipient list.
    for (const QList<ImapAddress> *list : {&message.envelope->to, &message.envelope->cc})
      for (const ImapAddress &address : *list)
        envelope.recipients.append(MailContact::fromAddress(address.address(), address.name));
    const QDateTime date = parseMailDate(message.envelope->date);
    // A date that cannot be parsed is replaced by the current time, so the entry always has a
    // valid date.
    envelope.date = date.isValid() ? date.toLocalTime() : QDateTime::currentDateTime();
    envelopes.append(std::move(envelope));
  }
  co_return envelopes;
}

QCoro::Task<bool> ImapMailRemote::containsMessageId(QString path, QString messageId) {
  co_await select(path);
  // Quote marks are taken out of the id before quoted() wraps it, so the search runs on the id
  // without them.
  const QList<quint32> found =
      co_await m_client->uidSearch(QStringLiteral("HEADER Message-ID ") + quoted(QString(messageId).remove(u'"')));
  co_return !found.isEmpty();
}

// APPEND names its target folder itself, so nothing is selected here. When the target is the
// selected folder, both marks are needed: one makes heldStatus() refuse the old figures, the other
// makes select() open the folder again. The message is stored as already read.
QCoro::Task<> ImapMailRemote::append(QString path, QByteArray rawMessage) {
  const QList<QByteArray> seen{QByteArrayLiteral("\\Seen")};
  co_await m_client->append(path, rawMessage, seen);
  // A server need not report EXISTS for a message appended to the selected
  // folder; the next read of it selects anew so it sees the message.
  if (m_selectedPath == path) m_selectionChanged = m_staleSelection = true;
}

QCoro::Task<QByteArray> ImapMailRemote::attachment(QString path, qint64 uid, QString fetchId) {
  // Checked before any command is sent, because the id comes from the caller and becomes part of
  // the FETCH items.
  const QString section = checkedSection(fetchId);
  const QString set = uidSetText({uid});
  if (set.isEmpty()) throw std::runtime_error("Вложение не найдено на сервере");
  co_await select(path);
  // The structure is fetched first, since the part's own content does not tell its transfer
  // encoding, and the announced size sets the limit for the second answer.
  const QList<ImapFetchData> structure = co_await m_client->uidFetch(set, kStructureItems, kStructureAnswerBudget);
  QString encoding;
  std::optional<quint64> size;
  for (const ImapFetchData &message : structure) {
    // Servers may add FETCH data for other messages to an answer, so each entry is matched by UID;
    // an entry without a UID never compares equal and is skipped too.
    if (message.uid != quint32(uid) || !message.bodyStructure) continue;
    if (const ImapBodyPart *part = message.bodyStructure->find(section.toLatin1())) {
      encoding = QString::fromLatin1(part->encoding);
      size = part->size;
    }
  }
  // Reached when the structure lacks the part or names no encoding; base64 is the usual encoding
  // of attachments.
  if (encoding.isEmpty()) encoding = QStringLiteral("base64");

  const QString items = QStringLiteral("(UID BODY.PEEK[%1])").arg(section);
  // A part the structure does not size may be as large as the client allows.
  const qsizetype budget = size ? partsBudget(*size) : ImapParser::kMaxResponseLiterals;
  const QList<ImapFetchData> answer = co_await m_client->uidFetch(set, items, budget);
  QByteArray content;
  for (const ImapFetchData &message : answer)
    if (message.uid == quint32(uid)) content = message.sectionData(section.toLatin1()).value_or(QByteArray());
  if (content.isEmpty()) throw std::runtime_error("Вложение не найдено на сервере");
  co_return decodeTransferEncoding(content, encoding);
}

QCoro::Task<MailBody> ImapMailRemote::body(QString path, qint64 uid, qint64 knownSize) {
  if (uidSetText({uid}).isEmpty()) throw std::runtime_error("Письмо не найдено на сервере");
  co_await select(path);
  // A size below 1 means unknown and takes the careful path. A known size of 204800 is still
  // loaded whole, while 204801 goes part by part, leaving the attachments on the server.
  if (knownSize < 1 || knownSize > kWholeBodyLimit) co_return co_await loadByParts(uid);
  co_return co_await loadWhole(uid, partsBudget(quint64(knownSize)));
}

QCoro::Task<MailBody> ImapMailRemote::loadWhole(qint64 uid, qsizetype answerBudget) {
  const QList<ImapFetchData> answer =
      co_await m_client->uidFetch(QString::number(uid), kWholeMessageItems, answerBudget);
  // Kept optional so that a message missing from the answer is told apart from one whose content
  // is empty; only the first is an error.
  std::optional<QByteArray> raw;
  for (const ImapFetchData &message : answer)
    if (message.uid == quint32(uid)) raw = message.sectionData("");
  if (!raw) throw std::runtime_error("Письмо не найдено на сервере");

  const MimeMessage message = MimeMessage::parse(*raw);
  MailBody body;
  if (message.htmlText()) {
    body.html = withoutOversizedDataImages(*message.htmlText());
    for (const QString &cid : referencedContentIds(*body.html)) {
      // Only images that the HTML refers to are embedded. One that is missing or too large is left
      // out, and the rest of the body still loads.
      const MimePart *part = message.partByContentId(cid);
      if (!part || part->content.size() > kInlineImageLimit || !inlineImageSizeAllowed(part->content)) continue;
      body.inlineParts.append(
          {cid, safeMediaType(QString::fromLatin1(part->mediaType), kDefaultMediaType), part->content});
    }
  }
  body.plain = message.plainText();
  for (const MimePart &part : message.attachments()) {
    // The section number serves as the attachment's id, the same value that attachment() later
    // puts into its FETCH command.
    body.attachments.append(MailAttachment{
        QString::fromLatin1(part.section),
        part.fileName.isEmpty() ? kDefaultFileName : part.fileName,
        part.mediaType.isEmpty() ? kDefaultMediaType : QString::fromLatin1(part.mediaType),
        part.dispositionSize,
    });
  }
  co_return body;
}

QCoro::Task<MailBody> ImapMailRemote::loadByParts(qint64 uid) {
  const QString set = QString::number(uid);
  const QList<ImapFetchData> structureAnswer =
      co_await m_client->uidFetch(set, kStructureItems, kStructureAnswerBudget);
  std::optional<ImapBodyPart> structure;
  for (const ImapFetchData &message : structureAnswer)
    if (message.uid == quint32(uid) && message.bodyStructure) structure = message.bodyStructure;
  // Without a structure nothing tells the message's size.
  if (!structure) co_return co_await loadWhole(uid, ImapParser::kMaxResponseLiterals);

  struct Leaf {
    QString fetchId;
    ImapBodyPart part; // without children
  };
  std::optional<Leaf> plain;
  std::optional<Leaf> html;
  QHash<QString, Leaf> images; // by Content-ID
  MailBody body;

  // The lambda receives itself as an argument because it cannot call itself by name. It descends
  // through parts with children and sorts each leaf: the first plain text, the first HTML, images
  // with a Content-ID, and everything else as an attachment.
  const auto walk = [&](const auto &self, const ImapBodyPart &part) -> void {
    if (!part.children.isEmpty()) {
      for (const ImapBodyPart &child : part.children) self(self, child);
      return;
    }
    // A message that is a single part may come with an empty section number; IMAP addresses its
    // content as part 1.
    Leaf leaf{part.section.isEmpty() ? QStringLiteral("1") : QString::fromLatin1(part.section), part};
    const QString cid = stripAngles(part.id);
    const QString mediaType = part.type.isEmpty() ? QString() : part.mediaType();
    if (!part.isAttachment() && mediaType == u"text/plain") {
      if (!plain) plain = leaf;
    } else if (!part.isAttachment() && mediaType == u"text/html") {
      if (!html) html = leaf;
    } else if (!part.isAttachment() && !cid.isEmpty() && part.type == "image" &&
               part.size.value_or(0) <= kInlineImageEncodedLimit) {
      images.insert(cid, leaf);
    } else {
      std::optional<qint64> size;
      // Base64 carries 3 bytes in 4 characters, so an announced 4000 becomes 3000. It is an
      // estimate, as line ends and padding are counted too.
      if (part.size) size = part.encoding == "base64" ? qint64(*part.size * 3 / 4) : qint64(*part.size);
      const QString fileName = part.fileName();
      body.attachments.append(MailAttachment{leaf.fetchId, fileName.isEmpty() ? kDefaultFileName : fileName,
                                             mediaType.isEmpty() ? kDefaultMediaType : mediaType, size});
    }
  };
  walk(walk, *structure);

  // The text parts and inline images, in one command; attachments stay on the server.
  QStringList sections;
  // A part the structure does not size may be as large as the client allows.
  quint64 wanted = 0;
  const auto want = [&](const Leaf &leaf) {
    // A section number that could not stand in the command is skipped without an error, and a
    // repeated one is asked for and counted only once.
    if (!isSectionNumber(leaf.fetchId) || sections.contains(leaf.fetchId)) return;
    sections.append(leaf.fetchId);
    // An unsized part counts as the largest single literal, so the sum may grow very large;
    // partsBudget() brings it back under the limit.
    wanted += leaf.part.size.value_or(quint64(ImapParser::kMaxLiteral));
  };
  if (plain) want(*plain);
  if (html) want(*html);
  // All candidate images are requested now, because the HTML that tells which ones are used
  // arrives in the same answer; waiting for it would cost another round trip.
  for (const Leaf &image : std::as_const(images)) want(image);
  QHash<QString, QByteArray> contents;
  if (!sections.isEmpty()) {
    QString items = QStringLiteral("(UID");
    for (const QString &section : sections) items += QStringLiteral(" BODY.PEEK[%1]").arg(section);
    items += u')';
    const QList<ImapFetchData> answer = co_await m_client->uidFetch(set, items, partsBudget(wanted));
    for (const ImapFetchData &message : answer) {
      if (message.uid != quint32(uid)) continue;
      for (const QString &section : sections)
        if (std::optional<QByteArray> data = message.sectionData(section.toLatin1())) contents.insert(section, *data);
    }
  }

  // Gives none when the server did not return the section, so a missing text stays unset instead
  // of looking like an empty one. Charset and encoding come from the structure, as the fetched
  // bytes carry no headers.
  const auto decoded = [&](const Leaf &leaf) -> std::optional<QString> {
    const auto it = contents.constFind(leaf.fetchId);
    if (it == contents.cend()) return std::nullopt;
    return decodeText(*it, leaf.part.charset(), QString::fromLatin1(leaf.part.encoding));
  };
  if (html) {
    if (std::optional<QString> text = decoded(*html)) {
      body.html = withoutOversizedDataImages(*text);
      for (const QString &cid : referencedContentIds(*body.html)) {
        const auto image = images.constFind(cid);
        if (image == images.cend()) continue;
        const auto content = contents.constFind(image->fetchId);
        if (content == contents.cend()) continue;
        const QString mediaType = image->part.type.isEmpty() ? QString() : image->part.mediaType();
        // Decoded before the size check, because the limit applied in the walk concerned only the
        // transferred size announced by the server.
        QByteArray bytes = decodeTransferEncoding(*content, QString::fromLatin1(image->part.encoding));
        if (!inlineImageSizeAllowed(bytes)) continue;
        body.inlineParts.append({cid, safeMediaType(mediaType, QStringLiteral("image/png")), std::move(bytes)});
      }
    }
  }
  if (plain) body.plain = decoded(*plain);
  co_return body;
}

QCoro::Task<> ImapMailRemote::deleteForever(QString path, QList<qint64> uids) {
  const QString set = uidSetText(uids);
  if (set.isEmpty()) co_return;
  co_await select(path);
  co_await expungeSet(set);
}

QCoro::Task<> ImapMailRemote::move(QString path, QList<qint64> uids, QString targetPath) {
  const QString set = uidSetText(uids);
  if (set.isEmpty()) co_return;
  co_await select(path);
  // MOVE does the whole step in one command. Without it, the copy must succeed before the
  // originals are removed: a failed COPY throws and leaves them untouched.
  if (m_client->hasCapability("MOVE")) {
    co_await m_client->uidMove(set, targetPath);
  } else {
    co_await m_client->uidCopy(set, targetPath);
    co_await expungeSet(set);
  }
}

QCoro::Task<QMap<qint64, FlagState>> ImapMailRemote::flags(QString path, qint64 firstUid) {
  const qint64 first = std::max<qint64>(firstUid, 1);
  co_await select(path);
  const QString range = QStringLiteral("%1:*").arg(first);
  const QList<ImapFetchData> answer = co_await m_client->uidFetch(range, kFlagsItems, kFlagsAnswerBudget);
  QMap<qint64, FlagState> result;
  for (const ImapFetchData &message : answer) {
    // As in uidsSince(), an open range also returns the last message when it lies below the start,
    // so lower UIDs are dropped.
    if (!message.uid || checkedUid(*message.uid) < first) continue;
    result.insert(*message.uid,
                  FlagState{message.hasFlag("\\Seen"), message.hasFlag("\\Flagged"), message.hasFlag("\\Answered")});
  }
  co_return result;
}

QCoro::Task<QList<MailSummary>> ImapMailRemote::summaries(QString path, QList<qint64> uids) {
  // The set text serves only as the test for nothing to fetch; the list itself is passed on.
  if (uidSetText(uids).isEmpty()) co_return QList<MailSummary>();
  co_await select(path);
  co_return co_await fetchSummaries(m_client, uids, m_gmailExtensions);
}

QCoro::Task<QList<qint64>> ImapMailRemote::searchText(QString path, QString query) {
  const QString text = query.trimmed();
  if (text.isEmpty()) co_return QList<qint64>();
  co_await select(path);
  const QString q = quoted(text);
  // OR in IMAP takes exactly two keys, so two of them join the three fields: "ann" gives OR OR
  // SUBJECT "ann" FROM "ann" BODY "ann". With the Gmail extensions the text goes to Gmail's own
  // search, which understands its operators.
  const QString criteria =
      m_gmailExtensions ? QStringLiteral("X-GM-RAW ") + q : QStringLiteral("OR OR SUBJECT %1 FROM %1 BODY %1").arg(q);
  const QList<quint32> found = co_await m_client->uidSearch(criteria, kUtf8);
  co_return checkedUids(found);
}

QCoro::Task<QList<qint64>> ImapMailRemote::uidsBefore(QString path, qint64 uid) {
  if (uid <= 1) co_return QList<qint64>();
  co_await select(path);
  // The bound is exclusive, so 100 searches 1:99. It is capped at 4294967295, the largest UID, as
  // a greater number would not be valid in the command.
  const qint64 last = std::min<qint64>(uid - 1, std::numeric_limits<quint32>::max());
  const QString criteria = QStringLiteral("UID 1:%1").arg(last);
  const QList<quint32> found = co_await m_client->uidSearch(criteria);
  co_return checkedUids(found);
}

} // namespace olvik
