/*
 * Describes mail operations as tools with JSON schemas and carries them out on the cache, the
 * sync, the outbox and the mail actions. A handler checks its arguments, resolves message ids
 * through item or items, calls the services and answers with a JSON object. Ids made by messageId
 * go out in listings and come back through parseMessageId, so the two must stay exact inverses.
 * McpToolError reports a choice the agent can correct, such as an unknown id, while an argument of
 * the wrong type ends in a runtime_error. Bad ids are caught before a handler changes anything.
 */
#include "features/agent/data/mail_tools.h"

#include "core/storage/mail_cache.h"
#include "features/accounts/domain/signature.h"
#include "features/compose/data/outbox_controller.h"
#include "features/compose/domain/address_list.h"
#include "features/mail/data/mail_actions.h"
#include "features/mail/data/mail_sync.h"
#include "features/mail/data/pending_removal.h"
#include "summary/mail_text.h"

#include <QStringList>

#include <cmath>
#include <stdexcept>

namespace olvik {

namespace {

using Json = json::Json;

// The schema pieces every tool shares.
Json schema(std::initializer_list<std::pair<const char *, Json>> properties, QStringList required = {}) {
  // required is left out when empty. additionalProperties is false, so an argument that a handler
  // starts to read must also be added to that tool's schema.
  Json object = Json::object();
  object["type"] = "object";
  Json props = Json::object();
  for (const auto &[name, property] : properties) props[name] = property;
  object["properties"] = std::move(props);
  if (!required.isEmpty()) {
    Json names = Json::array();
    for (const QString &name : required) names.push_back(json::utf8(name));
    object["required"] = std::move(names);
  }
  object["additionalProperties"] = false;
  return object;
}

Json text(const char *description) { return Json{{"type", "string"}, {"description", description}}; }

Json categoryEnum(const char *description) {
  // The allowed values are the wire names of kMailCategories, the same spelling brief gives in a
  // message's category.
  Json names = Json::array();
  for (MailCategory category : kMailCategories) names.push_back(json::utf8(wireName(category)));
  Json object = Json::object();
  object["type"] = "string";
  object["enum"] = std::move(names);
  object["description"] = description;
  return object;
}

Json flag() { return Json{{"type", "boolean"}}; }

// Only advertises the range. limitOf does the bounding and clamps instead of failing, so these
// numbers have to change together with kMaxLimit and kDefaultLimit.
Json limit() {
  Json object = Json::object();
  object["type"] = "integer";
  object["minimum"] = 1;
  object["maximum"] = 100;
  object["description"] = "Сколько писем, по умолчанию 20";
  return object;
}

Json messageIdSchema() { return text("id письма из list_messages или search_messages"); }

Json idList() {
  Json object = Json::object();
  object["type"] = "array";
  object["items"] = messageIdSchema();
  object["minItems"] = 1;
  return object;
}

Json addressList() {
  Json object = Json::object();
  object["type"] = "array";
  object["items"] = text("Адрес или «Имя <адрес>»");
  return object;
}

// Returns the exception instead of throwing it, so the throw stays visible at the call. The
// expected text goes through fromUtf8 because callers pass Russian words.
std::runtime_error wrongType(const char *key, const char *expected) {
  return std::runtime_error(QStringLiteral("Аргумент %1 должен быть %2")
                                .arg(QString::fromLatin1(key), QString::fromUtf8(expected))
                                .toStdString());
}

// An argument of the wrong JSON type fails the call; null counts as absent.
std::optional<QString> optionalText(const Json &arguments, const char *key) {
  const auto found = arguments.find(key);
  if (found == arguments.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) throw wrongType(key, "строкой");
  return QString::fromStdString(found->get<std::string>());
}

std::optional<bool> optionalFlag(const Json &arguments, const char *key) {
  const auto found = arguments.find(key);
  if (found == arguments.end() || found->is_null()) return std::nullopt;
  if (!found->is_boolean()) throw wrongType(key, "true или false");
  return found->get<bool>();
}

int limitOf(const Json &arguments) {
  const auto found = arguments.find("limit");
  if (found == arguments.end() || found->is_null()) return MailTools::kDefaultLimit;
  if (!found->is_number()) throw wrongType("limit", "числом");
  // Truncated, then clamped: 7.9 gives 7, while 0.5 and -3 give 1. The negated test also catches
  // NaN, and the upper bound is checked before the cast because converting an out-of-range double
  // to int is undefined.
  const double value = std::trunc(found->get<double>());
  if (!(value >= 1)) return 1;
  return value > MailTools::kMaxLimit ? MailTools::kMaxLimit : int(value);
}

QString localDate(const QDateTime &date) { return date.toLocalTime().toString(Qt::ISODateWithMs); }

// Accepts one string, which may hold several addresses, or an array of strings. Null and other
// types give an empty list and array elements that are not strings are skipped, so unlike
// optionalText this does not throw wrongType.
QList<MailContact> parseAddresses(const Json &arguments, const char *key) {
  const auto found = arguments.find(key);
  if (found == arguments.end()) return {};
  if (found->is_string()) return parseAddressList(QString::fromStdString(found->get<std::string>()));
  QList<MailContact> contacts;
  if (found->is_array()) {
    for (const Json &element : *found)
      if (element.is_string()) contacts += parseAddressList(QString::fromStdString(element.get<std::string>()));
  }
  return contacts;
}

QList<MailContact> without(const QList<MailContact> &contacts, const QString &address) {
  QList<MailContact> kept;
  for (const MailContact &contact : contacts)
    if (contact.email != address) kept.append(contact);
  return kept;
}

// The outer braces hold one key-value pair, which the JSON library reads as an object rather than
// an array.
Json ok() { return Json{{"ok", true}}; }

McpTool tool(const char *name, const char *title, const char *description, Json inputSchema, bool readOnly,
             bool destructive, std::function<QCoro::Task<Json>(Json)> handler) {
  // Aggregate initialization goes by position, so this order must follow McpTool's fields.
  // readOnly and destructive are neighbouring bools, and swapping them would still compile.
  return McpTool{QString::fromLatin1(name),
                 QString::fromUtf8(title),
                 QString::fromUtf8(description),
                 std::move(inputSchema),
                 std::move(handler),
                 readOnly,
                 destructive};
}

} // namespace

MailTools::MailTools(Services services) : m_services(std::move(services)) {}

// The mailbox goes last because its path may itself contain slashes. Account a1, uid 42 and
// mailbox Work/Plans give a1/42/Work/Plans.
QString MailTools::messageId(const MessageRef &ref) {
  return ref.accountId + u'/' + QString::number(ref.uid) + u'/' + ref.mailbox;
}

// Splits a1/42/Work/Plans into four parts, takes the first two as account and uid, and joins the
// rest back to Work/Plans. Fewer than three parts, or a uid that is not a number, gives nullopt.
// An account id must contain no slash, or the parts would shift.
std::optional<MessageRef> MailTools::parseMessageId(const QString &id) {
  const QStringList parts = id.split(u'/');
  if (parts.size() < 3) return std::nullopt;
  bool number = false;
  const qint64 uid = parts[1].toLongLong(&number);
  if (!number) return std::nullopt;
  return MessageRef{parts[0], parts.mid(2).join(u'/'), uid};
}

// Handlers are bound to the raw this pointer, so the MailTools object must outlive the returned
// list. In each entry the two bools after the schema are readOnly and destructive, in that order.
QList<McpTool> MailTools::tools(bool allowChanges) const {
  using namespace std::placeholders;
  QList<McpTool> list{
      tool("list_accounts", "Ящики", "Подключённые почтовые ящики: id, адрес, провайдер.", schema({}), true, false,
           std::bind(&MailTools::listAccounts, this, _1)),
      tool("list_messages", "Письма",
           "Последние письма. Без folder — «Входящие» всех ящиков (или одного, с account_id), можно по категории. С "
           "folder — папка ящика: inbox, sent, drafts, archive, trash, junk или путь папки.",
           schema({{"account_id", text("Ящик из list_accounts; нет — все ящики")},
                   {"category", categoryEnum("Категория «Входящих»; нет — все, кроме спама")},
                   {"folder", text("Роль или путь папки; нужен account_id")},
                   {"unread_only", flag()},
                   {"limit", limit()}}),
           true, false, std::bind(&MailTools::listMessages, this, _1)),
      tool("search_messages", "Поиск писем",
           "Поиск по отправителю, теме и началу текста среди загруженных писем. server: true — ещё и на почтовых "
           "серверах (во «Входящих», дольше).",
           schema({{"query", text("Слова для поиска")}, {"server", flag()}, {"limit", limit()}}, {"query"}), true,
           false, std::bind(&MailTools::search, this, _1)),
      tool("read_message", "Прочитать письмо",
           "Письмо целиком: адресаты, текст, вложения. Прочитанным письмо не отмечает — для этого mark_read.",
           schema({{"id", messageIdSchema()}}, {"id"}), true, false, std::bind(&MailTools::read, this, _1)),
      tool("recent_codes", "Свежие коды", "Коды подтверждения из писем за последние 15 минут.", schema({}), true, false,
           std::bind(&MailTools::recentCodes, this, _1)),
      tool("refresh", "Проверить почту", "Забрать новые письма со всех серверов.", schema({}), true, false,
           std::bind(&MailTools::refresh, this, _1)),
  };
  // The flag is applied only here, by leaving the changing tools out of the list. Their handlers
  // do not check it, so a new tool that changes mail belongs below this line.
  if (!allowChanges) return list;
  // archive and trash share remove, told apart by the bool bound as its last argument. trash is
  // the only entry marked destructive.
  list += {
      tool("send_message", "Отправить письмо",
           "Новое письмо или ответ (reply_to_id). Уходит через 30 секунд — человек может отменить его в окне Olvik. "
           "Подпись ящика добавляется сама.",
           schema({{"to", addressList()},
                   {"cc", addressList()},
                   {"bcc", addressList()},
                   {"subject", text("Тема; у ответа — «Re: …» сама")},
                   {"body", text("Текст письма, без подписи")},
                   {"account_id", text("С какого ящика; нет — первый или ящик письма, на которое отвечаем")},
                   {"reply_to_id", text("id письма, на которое отвечаем")},
                   {"reply_all", flag()}},
                  {"body"}),
           false, false, std::bind(&MailTools::send, this, _1)),
      tool("mark_read", "Прочитано", "Отметить письма прочитанными или новыми.",
           schema({{"ids", idList()}, {"read", Json{{"type", "boolean"}, {"description", "false — новыми"}}}}, {"ids"}),
           false, false, std::bind(&MailTools::markRead, this, _1)),
      tool("archive", "В архив", "Убрать письма в архив (или в корзину, если архива нет).",
           schema({{"ids", idList()}}, {"ids"}), false, false, std::bind(&MailTools::remove, this, _1, false)),
      tool("trash", "В корзину", "Перенести письма в корзину. Навсегда не удаляет: письма из корзины пропускаются.",
           schema({{"ids", idList()}}, {"ids"}), false, true, std::bind(&MailTools::remove, this, _1, true)),
      tool("set_category", "Переложить в категорию",
           "Переложить письмо в категорию. Olvik запомнит отправителя и будет раскладывать его письма так же.",
           schema({{"id", messageIdSchema()}, {"category", categoryEnum("Новая категория")}}, {"id", "category"}),
           false, false, std::bind(&MailTools::setCategory, this, _1)),
  };
  return list;
}

EmailAccount MailTools::account(const QString &id) const {
  for (const EmailAccount &account : m_services.accounts())
    if (account.id == id) return account;
  throw McpToolError(QStringLiteral("Ящика %1 нет — смотри list_accounts").arg(id));
}

// Resolves an id against the cache; the server is not asked. A value that is not a string, such as
// 42 or null, is dumped to text just for the error, with invalid UTF-8 replaced so that the dump
// does not throw. Malformed ids and ids the cache does not hold end in the same error.
QCoro::Task<MessageItem> MailTools::item(Json id) const {
  const QString text = id.is_string() ? QString::fromStdString(id.get<std::string>())
                                      : QString::fromStdString(id.dump(-1, ' ', false, Json::error_handler_t::replace));
  const std::optional<MessageRef> ref = id.is_string() ? parseMessageId(text) : std::nullopt;
  std::optional<MessageItem> found;
  if (ref) found = co_await m_services.cache->message(*ref);
  if (!found)
    throw McpToolError(QStringLiteral("Письма %1 нет — возьми id из list_messages или search_messages").arg(text));
  co_return *found;
}

// arguments is taken by value because the loop keeps references into its ids array across
// co_await, and the copy lives in the coroutine frame. Order and repeated ids are kept.
QCoro::Task<QList<MessageItem>> MailTools::items(Json arguments) const {
  const auto ids = arguments.find("ids");
  if (ids == arguments.end() || !ids->is_array() || ids->empty()) throw McpToolError(QStringLiteral("Нужны ids"));
  // Every id is looked up before anything changes: one bad id changes nothing.
  QList<MessageItem> found;
  for (const Json &id : *ids) {
    MessageItem next = co_await item(id);
    found.append(std::move(next));
  }
  co_return found;
}

// Shared by listMessages, search and read. account is missing when the message's account is no
// longer listed; flagged, code and has_attachments appear only when set, so an absent key means
// there is none.
Json MailTools::brief(const MessageItem &item) const {
  Json json = Json::object();
  json["id"] = json::utf8(messageId(item.ref));
  for (const EmailAccount &account : m_services.accounts()) {
    if (account.id == item.ref.accountId) {
      json["account"] = json::utf8(account.email);
      break;
    }
  }
  json["folder"] = json::utf8(item.role.wireName());
  json["from"] = item.summary.from.toJson();
  json["subject"] = json::utf8(item.summary.subject);
  json["date"] = json::utf8(localDate(item.summary.date));
  json["preview"] = json::utf8(item.summary.preview);
  json["unread"] = !item.summary.seen;
  if (item.summary.flagged) json["flagged"] = true;
  json["category"] = json::utf8(wireName(item.category));
  if (item.code) json["code"] = json::utf8(*item.code);
  if (item.summary.hasAttachments) json["has_attachments"] = true;
  return json;
}

QCoro::Task<Json> MailTools::listAccounts(Json) const {
  Json accounts = Json::array();
  for (const EmailAccount &account : m_services.accounts()) {
    Json json = Json::object();
    json["id"] = json::utf8(account.id);
    json["email"] = json::utf8(account.email);
    json["provider"] = json::utf8(account.provider.wireName());
    if (account.senderName && !account.senderName->isEmpty()) json["name"] = json::utf8(*account.senderName);
    accounts.push_back(std::move(json));
  }
  co_return Json{{"accounts", std::move(accounts)}};
}

QCoro::Task<Json> MailTools::listMessages(Json arguments) const {
  const int count = limitOf(arguments);
  const std::optional<QString> accountId = optionalText(arguments, "account_id");
  const std::optional<EmailAccount> chosen = accountId ? std::optional(account(*accountId)) : std::nullopt;
  const std::optional<QString> folder = optionalText(arguments, "folder");
  QList<MessageItem> rows;
  // No folder, or inbox without an account, reads the cached inbox view and applies category.
  // inbox with an account takes the folder branch, which syncs first and does not look at
  // category.
  if (!folder || (*folder == QLatin1String("inbox") && !chosen)) {
    const std::optional<QString> category = optionalText(arguments, "category");
    const std::optional<MailCategory> parsed = category ? tryParseMailCategory(*category) : std::nullopt;
    rows = co_await m_services.cache->inbox(accountId, parsed, kRowsRead);
  } else {
    if (!chosen) throw McpToolError(QStringLiteral("Для папки нужен account_id"));
    const QList<MailFolder> folders = co_await m_services.cache->mailboxes(chosen->id);
    std::optional<MailFolder> target;
    // Roles are tried over the whole list before paths, so a folder whose path happens to be a
    // role name cannot hide the real one. The target test keeps the first match.
    for (const MailFolder &candidate : folders)
      if (!target && candidate.role.wireName() == *folder) target = candidate;
    for (const MailFolder &candidate : folders)
      if (!target && candidate.path == *folder) target = candidate;
    if (!target) {
      QStringList paths;
      for (const MailFolder &candidate : folders) paths.append(candidate.path);
      throw McpToolError(QStringLiteral("Папки %1 нет. Есть: %2").arg(*folder, paths.join(QStringLiteral(", "))));
    }
    // The rows come from the cache, so the sync has to finish before they are read.
    co_await m_services.sync->syncFolder(*chosen, *target);
    rows = co_await m_services.cache->folder(chosen->id, target->path, kRowsRead);
  }
  Json messages = Json::array();
  const bool unreadOnly = optionalFlag(arguments, "unread_only").value_or(false);
  // unread_only is applied here, after the cache read, which is why kRowsRead and not count is
  // passed above. With a limit of 2 and rows seen, unread, unread, unread, the second and third
  // are returned.
  for (const MessageItem &row : rows) {
    if (int(messages.size()) >= count) break;
    if (unreadOnly && row.summary.seen) continue;
    messages.push_back(brief(row));
  }
  co_return Json{{"messages", std::move(messages)}};
}

QCoro::Task<Json> MailTools::search(Json arguments) const {
  const QString query = optionalText(arguments, "query").value_or(QString()).trimmed();
  if (query.isEmpty()) throw McpToolError(QStringLiteral("Пустой запрос"));
  const int count = limitOf(arguments);
  if (optionalFlag(arguments, "server").value_or(false)) {
    // The outcomes are used only for their errors; the answer comes from the cache search below.
    // If one of three fails, the call still succeeds. The isEmpty test is needed because all_of is
    // true for an empty list, where first() would have no element.
    const QList<ServerSearchOutcome> outcomes = co_await m_services.sync->searchServer(query);
    // Cached hits alone would read as "the servers have nothing" when no server answered.
    const bool allFailed = !outcomes.isEmpty() && std::all_of(outcomes.begin(), outcomes.end(),
                                                              [](const auto &o) { return o.error.has_value(); });
    if (allFailed)
      throw std::runtime_error(
          QStringLiteral("Не удалось выполнить поиск на серверах: %1").arg(*outcomes.first().error).toStdString());
  }
  Json messages = Json::array();
  const QList<MessageItem> rows = co_await m_services.cache->search(query, count);
  for (const MessageItem &row : rows) messages.push_back(brief(row));
  co_return Json{{"messages", std::move(messages)}};
}

QCoro::Task<Json> MailTools::read(Json arguments) const {
  // Named first: GCC 12 mishandles a conditional temporary inside co_await.
  Json id = arguments.contains("id") ? arguments["id"] : Json();
  const MessageItem message = co_await item(std::move(id));
  const MessageBody body = co_await m_services.body(message);
  // Plain text wins; HTML is converted only when the plain part is missing or blank.
  QString content = body.plain.value_or(QString()).trimmed();
  if (content.isEmpty()) content = htmlToText(body.html.value_or(QString()));
  // Decided before the cut, since the shortened text is kMaxText long plus the ellipsis. A text of
  // exactly kMaxText stays whole.
  const bool truncated = content.size() > kMaxText;
  if (truncated) content = content.left(kMaxText) + QStringLiteral("…");

  Json json = brief(message);
  json["to"] = contactsToJson(message.summary.to);
  json["cc"] = contactsToJson(message.summary.cc);
  if (message.summary.replyTo) json["reply_to"] = message.summary.replyTo->toJson();
  json["text"] = json::utf8(content);
  if (truncated) json["truncated"] = true;
  Json attachments = Json::array();
  for (const AttachmentInfo &attachment : body.attachments) {
    Json entry = Json::object();
    entry["name"] = json::utf8(attachment.fileName);
    entry["type"] = json::utf8(attachment.mediaType);
    if (attachment.size) entry["size"] = *attachment.size;
    attachments.push_back(std::move(entry));
  }
  json["attachments"] = std::move(attachments);
  co_return json;
}

// What counts as recent is decided by the cache. Each entry carries the message id, so the agent
// can go on to read_message.
QCoro::Task<Json> MailTools::recentCodes(Json) const {
  Json codes = Json::array();
  const QList<MessageItem> rows = co_await m_services.cache->recentCodes();
  for (const MessageItem &row : rows) {
    Json entry = Json::object();
    entry["code"] = json::utf8(row.code.value_or(QString()));
    entry["from"] = json::utf8(row.summary.from.displayName());
    entry["subject"] = json::utf8(row.summary.subject);
    entry["date"] = json::utf8(localDate(row.summary.date));
    entry["id"] = json::utf8(messageId(row.ref));
    codes.push_back(std::move(entry));
  }
  co_return Json{{"codes", std::move(codes)}};
}

QCoro::Task<Json> MailTools::refresh(Json) const {
  co_await m_services.sync->refreshAll();
  co_return ok();
}

// Arguments are resolved and checked before the outbox is touched, so a bad one leaves nothing
// queued.
QCoro::Task<Json> MailTools::send(Json arguments) const {
  std::optional<MessageItem> source;
  if (arguments.contains("reply_to_id") && !arguments["reply_to_id"].is_null()) {
    Json id = arguments["reply_to_id"];
    source = co_await item(std::move(id));
  }
  const std::optional<QString> accountId = optionalText(arguments, "account_id");
  EmailAccount from;
  // An explicit account_id wins, then the account holding the message being answered, then the
  // first account.
  if (accountId) {
    from = account(*accountId);
  } else if (source) {
    from = account(source->ref.accountId);
  } else {
    const QList<EmailAccount> accounts = m_services.accounts();
    if (accounts.isEmpty()) throw McpToolError(QStringLiteral("Ящиков нет"));
    from = accounts.first();
  }

  QList<MailContact> to = parseAddresses(arguments, "to");
  QList<MailContact> cc = parseAddresses(arguments, "cc");
  // Recipients are filled in only when to is empty, and reply_all counts only then. If A wrote to
  // B and C with D in cc, and B replies to all, to becomes A and C, and cc becomes D. A Reply-To
  // address takes the place of A, and a cc given by the agent is kept in front.
  if (source && to.isEmpty()) {
    to.append(source->summary.replyTo.value_or(source->summary.from));
    if (optionalFlag(arguments, "reply_all").value_or(false)) {
      to += without(source->summary.to, from.email);
      cc += without(source->summary.cc, from.email);
    }
  }
  // Checked after the reply defaults, so a reply may omit to, while a new message with only cc or
  // bcc fails.
  if (to.isEmpty()) throw McpToolError(QStringLiteral("Нужен хотя бы один адресат"));

  QString subject = optionalText(arguments, "subject").value_or(QString()).trimmed();
  // A subject given by the agent is used without a prefix. Otherwise the original is reused: Plan
  // becomes Re: Plan, while RE: Plan is left alone because the test ignores case.
  if (subject.isEmpty() && source) {
    subject = source->summary.subject;
    if (!subject.startsWith(QLatin1String("re:"), Qt::CaseInsensitive)) subject = QStringLiteral("Re: ") + subject;
  }
  // Trailing whitespace is cut so that the signature follows after one blank line, even when the
  // body ends in several line breaks.
  QString body = optionalText(arguments, "body").value_or(QString());
  while (!body.isEmpty() && body.back().isSpace()) body.chop(1);
  const QString signature = signatureFor(from);
  if (!signature.isEmpty()) body += QStringLiteral("\n\n") + signature;

  OutgoingMessage message;
  message.account = from;
  message.to = to;
  message.cc = cc;
  message.bcc = parseAddresses(arguments, "bcc");
  message.subject = subject;
  message.body = body;
  message.replyTo = source;
  // The message is moved away here, so the answer below is built from the local to, from and
  // subject. It reports the message as scheduled, not as sent.
  m_services.outbox->send(std::move(message));

  Json addresses = Json::array();
  for (const MailContact &contact : to) addresses.push_back(json::utf8(contact.email));
  Json result = Json::object();
  result["scheduled"] = true;
  result["from"] = json::utf8(from.email);
  result["to"] = std::move(addresses);
  result["subject"] = json::utf8(subject);
  // Only reported: the value is not passed to the outbox, so it has to match the delay used there.
  result["sends_in_seconds"] = kSendsInSeconds;
  co_return result;
}

QCoro::Task<Json> MailTools::markRead(Json arguments) const {
  // The ids and the read flag are both checked before the first setSeen, so bad arguments change
  // nothing. A failure inside the loop leaves earlier messages changed.
  const QList<MessageItem> found = co_await items(arguments);
  const bool read = optionalFlag(arguments, "read").value_or(true);
  for (const MessageItem &message : found) co_await m_services.actions->setSeen(message, read);
  co_return ok();
}

// done counts committed removals, not ids: trashing three messages, one of them already in the
// Trash, gives 2. Skipped messages raise no error. Messages are handled one after another, so an
// exception midway leaves earlier removals in place.
QCoro::Task<Json> MailTools::remove(Json arguments, bool toTrash) const {
  const QList<MessageItem> found = co_await items(arguments);
  int done = 0;
  for (const MessageItem &message : found) {
    std::shared_ptr<PendingRemoval> removal;
    if (toTrash) {
      // Never a permanent deletion: what is in the Trash, or has no Trash to go to, stays.
      if (message.role == MailboxRole::trash) continue;
      // Looked up per message because the ids may span accounts. Only the folder's presence
      // matters here; trash is given just the message.
      const std::optional<MailFolder> trash =
          co_await m_services.cache->mailboxByRole(message.ref.accountId, MailboxRole::trash);
      if (!trash) continue;
      removal = co_await m_services.actions->trash(message);
    } else {
      removal = co_await m_services.actions->archive(message);
    }
    // A null removal leaves nothing to commit, so the message is not counted.
    if (!removal) continue;
    // An agent's removal has no undo bar to wait for.
    co_await removal->commitNow();
    ++done;
  }
  co_return Json{{"done", done}};
}

QCoro::Task<Json> MailTools::setCategory(Json arguments) const {
  // A missing id becomes null, which item rejects with the same error as an unknown message.
  Json id = arguments.contains("id") ? arguments["id"] : Json();
  const MessageItem message = co_await item(std::move(id));
  const std::optional<QString> name = optionalText(arguments, "category");
  // A missing and an unknown category fail alike, before moveToCategory runs.
  const std::optional<MailCategory> category = name ? tryParseMailCategory(*name) : std::nullopt;
  if (!category) throw McpToolError(QStringLiteral("Нет такой категории"));
  co_await m_services.actions->moveToCategory(message, *category);
  co_return ok();
}

} // namespace olvik
