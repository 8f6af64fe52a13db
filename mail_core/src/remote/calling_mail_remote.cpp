/*
 * Carries out mailbox operations by remote call. Each method packs its parameters into a JSON
 * object, awaits m_call with the operation's name and, where it has a result, turns the answer
 * into typed values. Shared helpers check array answers and UIDs, so a wrong shape or a UID out of
 * range throws and the caller gets no partial result. Parameters are taken by value, so the
 * coroutine owns them while it is suspended.
 */
#include "remote/calling_mail_remote.h"

#include "util/strict_base64.h"

#include <cmath>
#include <stdexcept>

namespace olvik {

namespace {

// The largest unsigned 32-bit number, which is the upper limit of an IMAP UID. Kept as qint64 so
// that larger values can be compared with it without wrapping.
constexpr qint64 kMaxUid = 4294967295;

// The message names the operation and the fault, never a value of the answer.
[[noreturn]] void badAnswer(const char *operation, const QString &problem) {
  throw std::runtime_error(QStringLiteral("Неверный ответ сервера Olvik на «%1»: %2")
                               .arg(QString::fromLatin1(operation), problem)
                               .toStdString());
}

// Returns the argument itself, so callers can loop over the result directly. The answer must
// therefore be a named value that outlives the loop, not a temporary.
const json::Json &requireArray(const json::Json &answer, const char *operation) {
  if (!answer.is_array()) badAnswer(operation, QStringLiteral("ожидался массив"));
  return answer;
}

void requireUidInRange(qint64 uid, const char *operation) {
  if (uid < 1 || uid > kMaxUid) badAnswer(operation, QStringLiteral("UID вне диапазона 1–4294967295"));
}

// A number made an integer (a fractional part is dropped), which must be a UID.
qint64 uidFromNumber(const json::Json &value, const char *operation) {
  // The order of the tests matters: is_number_integer() is true for unsigned values too, and
  // reading 18446744073709551615 as signed would give -1. The upper bound is therefore checked
  // while the value is still a quint64.
  if (value.is_number_unsigned()) {
    const quint64 uid = value.get<quint64>();
    if (uid > quint64(kMaxUid)) badAnswer(operation, QStringLiteral("UID вне диапазона 1–4294967295"));
    requireUidInRange(qint64(uid), operation);
    return qint64(uid);
  }
  // Parsed JSON keeps whole numbers without a minus sign as unsigned, so a number from text that
  // gets here was written with one and is refused.
  if (value.is_number_integer()) {
    requireUidInRange(value.get<qint64>(), operation);
    return value.get<qint64>();
  }
  if (value.is_number_float()) {
    // Converting NaN, infinity or a huge double to qint64 is undefined, so the range is checked on
    // the double. 7.9 becomes 7, 0.9 becomes 0 and is refused, and 4294967295.5 is cut to the
    // maximum and passes.
    const double whole = std::trunc(value.get<double>());
    if (!std::isfinite(whole) || whole < 1 || whole > double(kMaxUid))
      badAnswer(operation, QStringLiteral("UID вне диапазона 1–4294967295"));
    return qint64(whole);
  }
  badAnswer(operation, QStringLiteral("UID должен быть числом"));
}

// Keeps the order and any repeats of the answer. One bad item throws, and the whole list is lost
// with it.
QList<qint64> uidList(const json::Json &answer, const char *operation) {
  QList<qint64> uids;
  uids.reserve(qsizetype(requireArray(answer, operation).size()));
  for (const json::Json &item : answer) uids.append(uidFromNumber(item, operation));
  return uids;
}

// A UID written as decimal text: digits only, no sign, blanks or fraction.
qint64 uidFromKey(const std::string &key, const char *operation) {
  // Ten digits are enough for 4294967295 and keep the sum below at 9999999999 or less, which
  // cannot overflow qint64. Leading zeros pass, so "007" is 7.
  if (key.empty() || key.size() > 10) badAnswer(operation, QStringLiteral("ключ — не десятичный UID"));
  qint64 uid = 0;
  for (const char c : key) {
    if (c < '0' || c > '9') badAnswer(operation, QStringLiteral("ключ — не десятичный UID"));
    uid = uid * 10 + (c - '0');
  }
  // Catches what the digit checks let through: zero and the ten-digit values from 4294967296 up.
  requireUidInRange(uid, operation);
  return uid;
}

json::Json uidsToJson(const QList<qint64> &uids) {
  // Starts as an array, because a default Json is null; an empty UID list is thus sent as [] and
  // not as null.
  json::Json list = json::Json::array();
  for (const qint64 uid : uids) list.push_back(uid);
  return list;
}

json::Json pathArgs(const QString &path) {
  json::Json args = json::Json::object();
  args["path"] = json::utf8(path);
  return args;
}

} // namespace

CallingMailRemote::CallingMailRemote(RemoteCall call) : m_call(std::move(call)) {}

QCoro::Task<QList<RemoteFolder>> CallingMailRemote::folders() {
  const json::Json answer = co_await m_call(QStringLiteral("folders"), json::Json::object());
  QList<RemoteFolder> result;
  for (const json::Json &item : requireArray(answer, "folders")) result.append(RemoteFolder::fromJson(item));
  co_return result;
}

QCoro::Task<FolderStatus> CallingMailRemote::status(QString path) {
  const json::Json answer = co_await m_call(QStringLiteral("status"), pathArgs(path));
  co_return FolderStatus::fromJson(answer);
}

QCoro::Task<> CallingMailRemote::setFlag(QString path, QList<qint64> uids, MailFlag flag, bool value) {
  json::Json args = pathArgs(path);
  args["uids"] = uidsToJson(uids);
  args["flag"] = json::utf8(flag.wireName());
  args["value"] = value;
  // The answer is not looked at, so a failure shows only if m_call throws. The same holds for
  // append(), deleteForever() and move().
  co_await m_call(QStringLiteral("setFlag"), std::move(args));
}

QCoro::Task<QList<qint64>> CallingMailRemote::uidsSince(QString path, qint64 firstUid) {
  json::Json args = pathArgs(path);
  // Sent as given: range checks apply to the UIDs that come back, and those are not compared with
  // firstUid.
  args["uid"] = firstUid;
  const json::Json answer = co_await m_call(QStringLiteral("uidsSince"), std::move(args));
  co_return uidList(answer, "uidsSince");
}

QCoro::Task<QList<qint64>> CallingMailRemote::latestUids(QString path, int count) {
  json::Json args = pathArgs(path);
  args["count"] = count;
  const json::Json answer = co_await m_call(QStringLiteral("latestUids"), std::move(args));
  co_return uidList(answer, "latestUids");
}

QCoro::Task<QList<SentEnvelope>> CallingMailRemote::recentRecipients(QString path, int count) {
  json::Json args = pathArgs(path);
  args["count"] = count;
  const json::Json answer = co_await m_call(QStringLiteral("recentRecipients"), std::move(args));
  QList<SentEnvelope> result;
  // One entry that SentEnvelope::fromJson() throws on ends the whole call, since nothing here
  // skips bad items.
  for (const json::Json &item : requireArray(answer, "recentRecipients")) result.append(SentEnvelope::fromJson(item));
  co_return result;
}

QCoro::Task<bool> CallingMailRemote::containsMessageId(QString path, QString messageId) {
  json::Json args = pathArgs(path);
  args["messageId"] = json::utf8(messageId);
  const json::Json answer = co_await m_call(QStringLiteral("containsMessageId"), std::move(args));
  // No badAnswer() here: anything but a JSON true, such as null, 1 or the text "true", counts as
  // not contained. A caller cannot tell such an answer from a real false.
  co_return answer.is_boolean() && answer.get<bool>();
}

QCoro::Task<> CallingMailRemote::append(QString path, QByteArray rawMessage) {
  json::Json args = pathArgs(path);
  args["message"] = rawMessage.toBase64().toStdString();
  // Fixed: a caller has no way to append a message as unseen.
  args["seen"] = true;
  co_await m_call(QStringLiteral("append"), std::move(args));
}

QCoro::Task<QByteArray> CallingMailRemote::attachment(QString path, qint64 uid, QString fetchId) {
  json::Json args = pathArgs(path);
  args["uid"] = uid;
  args["fetchId"] = json::utf8(fetchId);
  const json::Json answer = co_await m_call(QStringLiteral("attachment"), std::move(args));
  // Tested first so that the error names the operation; get_ref() on another type would throw the
  // JSON library's own type error.
  if (!answer.is_string()) badAnswer("attachment", QStringLiteral("ожидался текст base64"));
  // A reference into answer, which spares a copy of a possibly large text; answer must stay alive
  // until decoding is done.
  const auto &text = answer.get_ref<const std::string &>();
  std::optional<QByteArray> bytes = decodeBase64Strict(QByteArrayView(text.data(), qsizetype(text.size())));
  if (!bytes) badAnswer("attachment", QStringLiteral("текст не в base64"));
  co_return std::move(*bytes);
}

QCoro::Task<MailBody> CallingMailRemote::body(QString path, qint64 uid, qint64 knownSize) {
  json::Json args = pathArgs(path);
  args["uid"] = uid;
  args["size"] = knownSize;
  const json::Json answer = co_await m_call(QStringLiteral("body"), std::move(args));
  co_return MailBody::fromJson(answer);
}

QCoro::Task<> CallingMailRemote::deleteForever(QString path, QList<qint64> uids) {
  json::Json args = pathArgs(path);
  // An empty list is not cut short: the call is still made, with [] as its UIDs.
  args["uids"] = uidsToJson(uids);
  co_await m_call(QStringLiteral("deleteForever"), std::move(args));
}

QCoro::Task<> CallingMailRemote::move(QString path, QList<qint64> uids, QString targetPath) {
  json::Json args = pathArgs(path);
  args["uids"] = uidsToJson(uids);
  args["target"] = json::utf8(targetPath);
  co_await m_call(QStringLiteral("move"), std::move(args));
}

QCoro::Task<QMap<qint64, FlagState>> CallingMailRemote::flags(QString path, qint64 firstUid) {
  json::Json args = pathArgs(path);
  // The key is "fromUid" here, unlike the "uid" that uidsSince() sends for its bound.
  args["fromUid"] = firstUid;
  const json::Json answer = co_await m_call(QStringLiteral("flags"), std::move(args));
  if (!answer.is_object()) badAnswer("flags", QStringLiteral("ожидался объект"));
  QMap<qint64, FlagState> result;
  // JSON object keys are texts, so UIDs arrive in decimal form and need uidFromKey(). The map
  // sorts them by number, and two spellings of one UID, such as "7" and "07", end as one entry
  // holding the value read last.
  for (const auto &[key, value] : answer.items()) result.insert(uidFromKey(key, "flags"), FlagState::fromJson(value));
  co_return result;
}

QCoro::Task<QList<MailSummary>> CallingMailRemote::summaries(QString path, QList<qint64> uids) {
  json::Json args = pathArgs(path);
  args["uids"] = uidsToJson(uids);
  const json::Json answer = co_await m_call(QStringLiteral("summaries"), std::move(args));
  QList<MailSummary> result;
  for (const json::Json &item : requireArray(answer, "summaries")) {
    MailSummary summary = MailSummary::fromJson(item);
    // This UID is read by MailSummary::fromJson() and not by uidFromNumber(), so its range is
    // checked here, before the summary is moved into the list.
    requireUidInRange(summary.uid, "summaries");
    result.append(std::move(summary));
  }
  co_return result;
}

QCoro::Task<QList<qint64>> CallingMailRemote::searchText(QString path, QString query) {
  json::Json args = pathArgs(path);
  args["query"] = json::utf8(query);
  const json::Json answer = co_await m_call(QStringLiteral("searchText"), std::move(args));
  // Matches stay in the order of the answer; nothing is sorted here.
  co_return uidList(answer, "searchText");
}

QCoro::Task<QList<qint64>> CallingMailRemote::uidsBefore(QString path, qint64 uid) {
  json::Json args = pathArgs(path);
  // The key "uid" is shared with uidsSince(), attachment() and body(); the operation name sent
  // with it tells the uses apart.
  args["uid"] = uid;
  const json::Json answer = co_await m_call(QStringLiteral("uidsBefore"), std::move(args));
  co_return uidList(answer, "uidsBefore");
}

} // namespace olvik
