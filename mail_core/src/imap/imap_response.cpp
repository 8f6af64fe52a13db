/*
 * Gives the typed IMAP response values their lookups, the readers for UID response codes and the
 * text printers. Lookups return the first match; some compare without regard to case and others
 * exactly, so the caller's spelling can matter. The UID code readers start from a response code
 * whose name and arguments are already separated, and yield either a complete value or none. The
 * printers call one another downwards: a response prints its fetch data, which prints the body
 * structure, which prints its children.
 */
#include "imap/imap_response.h"

#include "mime/mime_header.h"

namespace olvik {

namespace {

bool sameText(QByteArrayView a, QByteArrayView b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

QString parameterIn(const QList<ImapBodyParameter> &parameters, QByteArrayView name) {
  for (const ImapBodyParameter &p : parameters)
    if (sameText(p.name, name)) return p.value;
  return {};
}

// Reads "n" or "n:m" ranges separated by commas into a list, in order.
std::optional<QList<quint32>> parseUidSet(QByteArrayView text) {
  QList<quint32> out;
  for (const QByteArrayView piece : QByteArray(text.data(), text.size()).split(',')) {
    const qsizetype colon = piece.indexOf(':');
    bool ok1 = false, ok2 = true;
    const quint32 first = piece.first(colon < 0 ? piece.size() : colon).toUInt(&ok1);
    quint32 last = first;
    if (colon >= 0) last = piece.sliced(colon + 1).toUInt(&ok2);
    // UIDs start at 1, so 0 is refused, as are "*" and the empty piece in "1,,2". One bad piece
    // voids the whole set.
    if (!ok1 || !ok2 || first == 0 || last == 0) return std::nullopt;
    // A range may run downwards and keeps its order: "5:3" gives 5, 4, 3. Order matters because
    // parseCopyUid() pairs UIDs by position.
    const bool up = first <= last;
    // Bounds the span before the range is expanded, so a short text such as "1:4294967295" cannot
    // ask for billions of entries. A difference of exactly 10,000,000 still passes. Taking the
    // smaller from the larger keeps the unsigned subtraction from wrapping.
    if ((up ? last - first : first - last) > 10'000'000) return std::nullopt;
    // The loop stops after appending last instead of testing v <= last: with last at 4294967295
    // that test would always hold and ++v would wrap to 0.
    for (quint32 v = first;; up ? ++v : --v) {
      out.append(v);
      if (v == last) break;
    }
  }
  return out;
}

void printAddresses(std::ostream &os, const char *label, const QList<ImapAddress> &list) {
  if (list.isEmpty()) return;
  os << ' ' << label << '[';
  for (const ImapAddress &a : list) os << '"' << a.name.toStdString() << "\" <" << a.address().toStdString() << '>';
  os << ']';
}

} // namespace

QString ImapAddress::address() const {
  if (host.isEmpty()) return mailbox;
  return mailbox + QLatin1Char('@') + host;
}

QString ImapBodyPart::mediaType() const { return QString::fromLatin1(type + '/' + subtype); }

QString ImapBodyPart::parameter(QByteArrayView name) const { return parameterIn(parameters, name); }

QString ImapBodyPart::dispositionParameter(QByteArrayView name) const {
  return parameterIn(dispositionParameters, name);
}

// An empty filename counts as missing, so the Content-Type's name is tried then too.
QString ImapBodyPart::fileName() const {
  QString name = dispositionParameter("filename");
  if (name.isEmpty()) name = parameter("name");
  return name;
}

const ImapBodyPart *ImapBodyPart::find(QByteArrayView wanted) const {
  // A leaf is matched before its children but a multipart only after them, so when a multipart and
  // a part inside it carry the same section number, the inner part is returned. The pointer refers
  // into this tree and is valid only while the tree is unchanged.
  if (section == wanted && !isMultipart()) return this;
  for (const ImapBodyPart &child : children)
    if (const ImapBodyPart *hit = child.find(wanted)) return hit;
  if (section == wanted) return this;
  return nullptr;
}

bool ImapFetchData::hasFlag(QByteArrayView flag) const {
  // Flags that were not sent and an empty flag list both answer false.
  if (!flags) return false;
  for (const QByteArray &f : *flags)
    if (sameText(f, flag)) return true;
  return false;
}

const ImapBodySection *ImapFetchData::section(QByteArrayView name) const {
  for (const ImapBodySection &s : sections)
    if (sameText(s.section, name)) return &s;
  return nullptr;
}

std::optional<QByteArray> ImapFetchData::sectionData(QByteArrayView name) const {
  const ImapBodySection *s = section(name);
  // data is itself optional, so a missing item and a NIL one both come back as none; a caller that
  // must tell them apart needs section().
  if (!s) return std::nullopt;
  return s->data;
}

std::optional<QByteArray> ImapFetchData::headerFields() const {
  // The first test covers the top-level item, the others a nested one such as "2.HEADER.FIELDS
  // (DATE)". Case matters here, unlike in section(), and the first match ends the search even when
  // its data is none.
  for (const ImapBodySection &s : sections)
    if (s.section.startsWith("HEADER.FIELDS") || s.section.endsWith(".HEADER.FIELDS") ||
        s.section.contains("HEADER.FIELDS "))
      return s.data;
  return std::nullopt;
}

QDateTime ImapFetchData::internalDateTime() const { return parseMailDate(internalDate); }

bool ImapListEntry::hasAttribute(QByteArrayView attribute) const {
  for (const QByteArray &a : attributes)
    if (sameText(a, attribute)) return true;
  return false;
}

std::optional<quint32> ImapResponseCode::number() const {
  bool ok = false;
  const QByteArrayView digits = QByteArrayView(arguments).trimmed();
  // Read as 64 bits so that a larger value is reduced to its low half instead of failing:
  // 4294967298 gives 2. Empty or non-numeric text gives none.
  const quint64 value = digits.toULongLong(&ok);
  if (!ok) return std::nullopt;
  return quint32(value & 0xffffffffu);
}

std::optional<ImapCopyUid> parseCopyUid(const ImapResponseCode &code) {
  if (code.name != "COPYUID") return std::nullopt;
  // simplified() folds runs of blanks, so extra spacing adds no empty parts. "7 10,12:13 40:42"
  // gives validity 7, sources 10, 12, 13 and targets 40, 41, 42.
  const QList<QByteArray> parts = code.arguments.simplified().split(' ');
  if (parts.size() != 3) return std::nullopt;
  bool ok = false;
  ImapCopyUid out;
  out.uidValidity = parts[0].toUInt(&ok);
  if (!ok) return std::nullopt;
  const auto source = parseUidSet(parts[1]);
  const auto target = parseUidSet(parts[2]);
  // The nth source belongs to the nth target, so lists of unequal length cannot be paired and the
  // code is rejected whole.
  if (!source || !target || source->size() != target->size()) return std::nullopt;
  out.sourceUids = *source;
  out.targetUids = *target;
  return out;
}

std::optional<ImapAppendUid> parseAppendUid(const ImapResponseCode &code) {
  if (code.name != "APPENDUID") return std::nullopt;
  const QList<QByteArray> parts = code.arguments.simplified().split(' ');
  if (parts.size() != 2) return std::nullopt;
  bool ok = false;
  ImapAppendUid out;
  out.uidValidity = parts[0].toUInt(&ok);
  if (!ok) return std::nullopt;
  // The UID part may be a set, as when several messages were appended at once, hence a list.
  const auto uids = parseUidSet(parts[1]);
  if (!uids) return std::nullopt;
  out.uids = *uids;
  return out;
}

void PrintTo(const ImapBodyPart &part, std::ostream *os) {
  *os << '{' << part.section.toStdString() << ' ' << part.mediaType().toStdString();
  for (const ImapBodyParameter &p : part.parameters) *os << ' ' << p.name.toStdString() << '=' << p.value.toStdString();
  if (!part.id.isEmpty()) *os << " id=" << part.id.toStdString();
  if (!part.encoding.isEmpty()) *os << " enc=" << part.encoding.toStdString();
  if (part.size) *os << " size=" << *part.size;
  if (part.lines) *os << " lines=" << *part.lines;
  if (!part.disposition.isEmpty()) {
    *os << " disp=" << part.disposition.toStdString();
    for (const ImapBodyParameter &p : part.dispositionParameters)
      *os << ' ' << p.name.toStdString() << '=' << p.value.toStdString();
  }
  if (part.envelope) *os << " envelope";
  for (const ImapBodyPart &child : part.children) {
    *os << ' ';
    PrintTo(child, os);
  }
  *os << '}';
}

void PrintTo(const ImapFetchData &f, std::ostream *os) {
  *os << "FETCH #" << f.sequence;
  if (f.uid) *os << " UID " << *f.uid;
  // Flags sent but empty print "FLAGS()", while absent flags print nothing, so the two stay
  // distinguishable.
  if (f.flags) {
    *os << " FLAGS(";
    for (const QByteArray &flag : *f.flags) *os << flag.toStdString() << ' ';
    *os << ')';
  }
  if (!f.internalDate.isEmpty()) *os << " INTERNALDATE " << f.internalDate.toStdString();
  if (f.rfc822Size) *os << " SIZE " << *f.rfc822Size;
  if (f.envelope) {
    *os << " ENVELOPE(date=" << f.envelope->date.toStdString() << " subject=" << f.envelope->subject.toStdString();
    printAddresses(*os, "from", f.envelope->from);
    printAddresses(*os, "to", f.envelope->to);
    printAddresses(*os, "cc", f.envelope->cc);
    *os << " mid=" << f.envelope->messageId.toStdString() << ')';
  }
  if (f.bodyStructure) {
    *os << " BODY";
    PrintTo(*f.bodyStructure, os);
  }
  for (const ImapBodySection &s : f.sections) {
    *os << " BODY[" << s.section.toStdString() << ']';
    if (s.origin) *os << '<' << *s.origin << '>';
    *os << (s.data ? '"' + s.data->toStdString() + '"' : std::string("NIL"));
  }
  if (f.gmailLabels) *os << " LABELS(" << f.gmailLabels->join(QLatin1Char('|')).toStdString() << ')';
  if (!f.gmailThreadId.isEmpty()) *os << " THRID " << f.gmailThreadId.toStdString();
  if (f.modSeq) *os << " MODSEQ " << *f.modSeq;
}

std::optional<quint64> ImapMailboxStatus::item(QByteArrayView name) const {
  // Item names are stored upper-cased and compared exactly, so name must be upper-case as well.
  for (const auto &[itemName, value] : items)
    if (itemName == name) return value;
  return std::nullopt;
}

std::ostream &operator<<(std::ostream &os, const ImapResponse &r) {
  // Indexed by the value of Kind, so the strings must follow the enum's order: Fetch has value 9
  // and is the tenth string. A kind added to the enum needs its string at the same place, or the
  // lookup prints a wrong name or reads past the end. The same holds for statuses and Status.
  static const char *const kinds[] = {"Tagged", "Continuation",  "Status", "Capability", "List",
                                      "Flags",  "Exists",        "Recent", "Expunge",    "Fetch",
                                      "Search", "MailboxStatus", "Other"};
  static const char *const statuses[] = {"-", "OK", "NO", "BAD", "PREAUTH", "BYE"};
  os << kinds[int(r.kind)];
  if (!r.tag.isEmpty()) os << " tag=" << r.tag.toStdString();
  if (r.status != ImapResponse::Status::None) os << ' ' << statuses[int(r.status)];
  if (!r.code.isEmpty()) os << " [" << r.code.name.toStdString() << ' ' << r.code.arguments.toStdString() << ']';
  // Zero is not printed, so an Exists response for an empty mailbox shows no "n=".
  if (r.number) os << " n=" << r.number;
  for (const QByteArray &a : r.atoms) os << ' ' << a.toStdString();
  for (quint32 n : r.numbers) os << ' ' << n;
  if (r.list)
    os << " list(" << r.list->path.toStdString() << " delim=" << r.list->delimiter.toStdString() << ' '
       << QByteArray(r.list->attributes.join(' ')).toStdString() << ')';
  if (r.fetch) {
    os << ' ';
    PrintTo(*r.fetch, &os);
  }
  if (r.mailboxStatus) {
    os << " status(" << r.mailboxStatus->path.toStdString();
    for (const auto &[name, value] : r.mailboxStatus->items) os << ' ' << name.toStdString() << '=' << value;
    os << ')';
  }
  if (!r.text.isEmpty()) os << " text=\"" << r.text.toStdString() << '"';
  return os;
}

void PrintTo(const ImapResponse &response, std::ostream *os) { *os << response; }

} // namespace olvik
