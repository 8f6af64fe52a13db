/*
 * Decides a message's category in stages, and the first stage that can answer returns at once: a
 * matching sender rule, the junk folder, a spam header, and last a weighted vote. The vote
 * collects scores in a Ballot local to the call, where signals push several categories at the same
 * time and the highest total wins. The regular expressions are built once and shared read-only
 * between calls. The verification code is extracted before the first stage, because every result
 * carries it whichever stage decides.
 */
#include "classification/mail_classifier.h"

#include "classification/known_domains.h"
#include "classification/verification_code.h"
#include "util/ecma_regex.h"

#include <QRegularExpression>

#include <array>

namespace olvik {

namespace {

// patterns() fills the members by position, so a new pattern must go to the same place in both
// lists. Two of them, noReply and newsletterAddress, are matched against the sender's local part,
// unsubscribe against the preview, and the rest against the subject.
struct ClassifierPatterns {
  // The lookarounds keep "код" from matching inside a longer Cyrillic word or after "промо-" and
  // "трек-", so "промо-код" does not look like a sign-in subject.
  QRegularExpression security;
  // Accepts a counter between prefix and colon: "Re:", "RE[2]:" and "Ответ:" match, "Regarding:"
  // does not.
  QRegularExpression reply;
  QRegularExpression noReply;
  // Anchored at both ends, so it needs the whole local part: "news" matches, "newsroom" does not.
  QRegularExpression newsletterAddress;
  QRegularExpression transactional;
  // A number followed by a percent sign is enough, so "20%" anywhere in the subject counts as a
  // promotion.
  QRegularExpression promotion;
  QRegularExpression unsubscribe;
  QRegularExpression emoji;
};

const ClassifierPatterns &patterns() {
  constexpr EcmaFlags caseless{.ignoreCase = true};
  // A function-local static is built on the first call, and the language makes that thread-safe;
  // later calls skip the cost of compiling these long expressions.
  static const ClassifierPatterns p{
      ecmaRegex(
          u"((?<![а-яё])(?<!промо-)(?<!трек-)код(?:ы|ом)?(?![а-яё])|(?<!promo )\\bcode\\b|парол|password|passcode|"
          u"вход в|входа в|новый вход|sign[- ]?in|log[- ]?in\\b|login|безопасност|security|двухфактор|2fa|"
          u"one[- ]time|одноразов|magic link|ссылк[аи] для входа|восстановлени[ея] (пароля|доступа)|сброс пароля|"
          u"reset (your )?password|password reset|verify your|verification|"
          u"подтвердите (адрес|почту|email|e-mail|электронную|регистрацию|аккаунт|учётную|учетную|вход)|"
          u"подтверждени[ея] (адреса|почты|email|e-mail|регистрации|входа|аккаунта|учётной|учетной)|"
          u"confirm your (email|account|address)|активаци[яи] (аккаунта|учётной|учетной)|activate your account|"
          u"new device|новое устройство|new login|new sign-in)",
          caseless),
      ecmaRegex(u"^\\s*(re|ответ|отв|aw|sv)\\s*(\\[\\d+\\])?\\s*:", caseless),
      ecmaRegex(u"^(no[-_.]?reply|do[-_.]?not[-_.]?reply|noreply[-_.]?\\w*|notifications?|notify|alerts?|robot|"
                u"mailer[-_]daemon|postmaster|bounce[s]?|auto|automated|system|service|billing|receipts?|orders?|"
                u"support|security|account[s]?|no_reply)$",
                caseless),
      ecmaRegex(u"^(news|newsletters?|digest|promo|marketing|offers?|deals|sales?|hello|info|team|rassylka|subscribe|"
                u"mailing|campaign|email|e-?news)$",
                caseless),
      ecmaRegex(u"(заказ|order|доставк|delivery|deliver|shipped|отправлен|посылк|parcel|трек|(?<![а-яё])чек(?![а-яё])|"
                u"receipt|(?<![а-яё])сч[её]т(?![а-яё])|invoice|оплат|payment|плат[её]ж|выписк|statement|бронировани|"
                u"booking|reservation|билет|ticket|напоминани|reminder|уведомлени|notification|комментари|comment|"
                u"упомянул|mentioned|приглаш|invit|подписк[аиу] (продлен|оформлен|заканчива)|subscription|списан|"
                u"зачислен|перевод|transfer|возврат|refund|запис[ьи] на|appointment|госуслуг|налог|штраф|pull request|"
                u"merge request|issue|build (failed|passed)|deploy)",
                caseless),
      ecmaRegex(u"(скидк|распродаж|акци[яию]|промокод|промо-код|выгод|кэшбэк|кешбэк|cashback|только сегодня|"
                u"специальн[а-я]* предложени|новинк|подарок|подарки|бонус|дайджест|digest|newsletter|рассылк|"
                u"black friday|чёрная пятница|черная пятница|sale\\b|\\d+\\s?%|% off|\\bdeals?\\b|limited time|"
                u"exclusive offer|don.t miss|не пропустите|успейте|вебинар|webinar)",
                caseless),
      ecmaRegex(u"(unsubscribe|отписаться|отказаться от рассыл|отписаться от рассыл|управлять подпиской|"
                u"manage (your )?(subscription|preferences)|вы получили это письмо, потому что|you are receiving this)",
                caseless),
      ecmaRegex(u"[\\u{1F300}-\\u{1FAFF}\\u{2600}-\\u{27BF}]", {}),
  };
  return p;
}

// Headers that bulk-mail services stamp on what they send.
constexpr std::array<QStringView, 15> kMailingServiceHeaders{
    u"x-mc-user",     u"x-mailchimp-campaign", u"x-campaign",        u"x-campaignid",   u"x-campaign-id",
    u"x-mailgun-tag", u"x-mailgun-variables",  u"x-sg-eid",          u"x-ses-outgoing", u"x-unisender-message-id",
    u"x-sendsay-id",  u"x-sendpulse-id",       u"x-mindbox-message", u"x-dashamail-id", u"x-mailer-sid"};

// Reasons the user sees.
constexpr QStringView kReasonCode = u"Код подтверждения";
constexpr QStringView kReasonOneTimeCode = u"В письме есть одноразовый код";
constexpr QStringView kReasonSecurity = u"Вход, пароль или подтверждение";
constexpr QStringView kReasonUnsubscribe = u"От рассылки можно отписаться";
constexpr QStringView kReasonListId = u"Письмо пришло через рассылку";
constexpr QStringView kReasonBulk = u"Массовая рассылка";
constexpr QStringView kReasonMailingService = u"Отправлено сервисом рассылок";
constexpr QStringView kReasonNewsletterAddress = u"Адрес рассылки";
constexpr QStringView kReasonPromotion = u"Реклама или акция";
constexpr QStringView kReasonAutomated = u"Автоматическое письмо";
constexpr QStringView kReasonTransactional = u"Заказ, доставка, счёт или другое уведомление сервиса";
// Also the fallback in classify() when a winner other than newsletters has no reason of its own.
constexpr QStringView kReasonService = u"Уведомление сервиса";
constexpr QStringView kReasonNewsletter = u"Рассылка";
constexpr QStringView kReasonPersonal = u"Личное письмо";
constexpr QStringView kReasonCorrespondent = u"Вы переписывались с этим адресом";
constexpr QStringView kReasonReply = u"Ответ в переписке";
constexpr QStringView kReasonHuman = u"Письмо от человека";
constexpr QStringView kReasonGmailImportant = u"Gmail отметил письмо важным";
constexpr QStringView kReasonAddressRule = u"Вы перенесли сюда письма этого отправителя";
// Ends in a space because fromRule() appends the rule's domain.
constexpr QStringView kReasonDomainRule = u"Вы перенесли сюда письма с адресов ";
constexpr QStringView kReasonJunkFolder = u"Почтовый сервер положил письмо в «Спам»";
constexpr QStringView kReasonSpamFilter = u"Спам-фильтр сервера пометил письмо";

// The scores of one classification and, per category, the reason of its
// heaviest vote (the first of equal weights).
class Ballot {
public:
  // Scores add up while reasons compete. Votes of 3 and then 4 for one category give a score of 7
  // with the reason of the 4. A vote without a reason, or with a negative weight, moves the score
  // and leaves the reason alone.
  void vote(MailCategory category, int weight, QStringView reason = {}) {
    Entry &e = m_entries[size_t(category)];
    e.voted = true;
    e.score += weight;
    if (!reason.isNull() && weight > 0 && (e.reason.isNull() || e.reasonWeight < weight)) {
      e.reason = reason;
      e.reasonWeight = weight;
    }
  }

  // Codes competes only when it got a vote; ties keep the earlier candidate.
  MailCategory winner() const {
    // The starting candidate has to be beaten, not equalled. A security subject (codes 6) from a
    // no-reply address at a service domain (notifications 3 + 3) is a tie and stays in codes. Spam
    // is not a candidate here; it comes from a rule or from the server.
    MailCategory best = entry(MailCategory::codes).voted ? MailCategory::codes : MailCategory::important;
    for (MailCategory c : {MailCategory::important, MailCategory::notifications, MailCategory::newsletters})
      if (entry(c).score > entry(best).score) best = c;
    return best;
  }

  QStringView reason(MailCategory category) const { return entry(category).reason; }

private:
  struct Entry {
    // Set by a vote of whatever weight; winner() reads it to tell "no vote" from a score of 0.
    bool voted = false;
    int score = 0;
    QStringView reason;
    int reasonWeight = 0;
  };
  const Entry &entry(MailCategory category) const { return m_entries[size_t(category)]; }

  // Indexed by the numeric value of MailCategory, so those values must stay below
  // kMailCategories.size().
  std::array<Entry, kMailCategories.size()> m_entries{};
};

// The presence of one such header is enough; its value is not read.
bool hasMailingServiceHeader(const MailSignals &signals) {
  for (QStringView name : kMailingServiceHeaders)
    if (signals.hasHeader(name)) return true;
  return false;
}

// The whole trimmed value must be one of the three words, in any case; a missing header is not
// bulk.
bool isBulkPrecedence(const MailSignals &signals) {
  const std::optional<QString> precedence = signals.header(u"precedence");
  if (!precedence) return false;
  const QString value = precedence->trimmed().toLower();
  return value == u"bulk" || value == u"list" || value == u"junk";
}

bool isAutoSubmitted(const MailSignals &signals) {
  const std::optional<QString> value = signals.header(u"auto-submitted");
  return value && !value->toLower().startsWith(u"no");
}

// Compares the beginning of the value, because X-Spam-Status goes on after the verdict, as in
// "Yes, score=7.2".
bool serverMarkedSpam(const MailSignals &signals) {
  for (QStringView name : {QStringView(u"x-spam-flag"), QStringView(u"x-spam-status"), QStringView(u"x-spam")}) {
    const std::optional<QString> value = signals.header(name);
    if (value && value->trimmed().toLower().startsWith(u"yes")) return true;
  }
  // Here the value must be an integer equal to 4; text that is not a number leaves ok false and
  // does not mark the message.
  if (const std::optional<QString> yandex = signals.header(u"x-yandex-spam")) {
    bool ok = false;
    const int verdict = yandex->trimmed().toInt(&ok);
    return ok && verdict == 4;
  }
  return false;
}

// Stops at atMost, so a caller that asks "more than one?" passes 2 and the rest of the text is not
// searched.
int countMatches(const QRegularExpression &re, const QString &text, int atMost) {
  int count = 0;
  QRegularExpressionMatchIterator it = re.globalMatch(text);
  while (count < atMost && it.hasNext()) {
    it.next();
    ++count;
  }
  return count;
}

// A domain rule names its own pattern, which may be a parent of the sender's domain: a sender at
// mail.example.org can be shown "example.org".
Classification fromRule(const SenderRule &rule, std::optional<QString> code) {
  const QString reason = rule.kind == SenderRuleKind::address ? kReasonAddressRule.toString()
                                                              : kReasonDomainRule.toString() + rule.pattern;
  return {rule.category, ClassificationSource::userRule, reason, std::move(code)};
}

} // namespace

Classification MailClassifier::classify(const MailSignals &signals, const SenderRuleBook &rules) const {
  const ClassifierPatterns &p = patterns();
  // Runs before the rules because the rule stage needs the code too. The value is moved into
  // whichever result is returned, so nothing may read it after that.
  std::optional<QString> code = extractVerificationCode(signals.subject(), signals.preview());
  const bool securitySubject = p.security.match(signals.subject()).hasMatch();

  // Standing before the junk checks, a rule for another category also brings back a message the
  // server put into junk.
  if (const std::optional<SenderRule> rule = rules.match(signals.sender())) {
    // A sign-in code stays findable even from a sender the user filed away, unless they called it spam.
    if (code && securitySubject && rule->category != MailCategory::spam)
      return {MailCategory::codes, ClassificationSource::heuristics, kReasonCode.toString(), std::move(code)};
    return fromRule(*rule, std::move(code));
  }
  if (signals.inJunk())
    return {MailCategory::spam, ClassificationSource::provider, kReasonJunkFolder.toString(), std::move(code)};
  // A spam header gives way to a known correspondent, whose message goes on to the vote; the junk
  // folder check above makes no such exception.
  if (serverMarkedSpam(signals) && !signals.knownCorrespondent())
    return {MailCategory::spam, ClassificationSource::provider, kReasonSpamFilter.toString(), std::move(code)};

  Ballot ballot;
  // At most one of these votes is cast. Against an order subject from a no-reply address at a
  // service domain (4 + 3 + 3 = 10), a code with a security subject wins with 12, while a code
  // alone loses with 7.
  if (code && securitySubject)
    ballot.vote(MailCategory::codes, 12, kReasonCode);
  else if (code)
    ballot.vote(MailCategory::codes, 7, kReasonOneTimeCode);
  else if (securitySubject)
    ballot.vote(MailCategory::codes, 6, kReasonSecurity);

  const bool listUnsubscribe = signals.hasHeader(u"list-unsubscribe");
  const bool listId = signals.hasHeader(u"list-id");
  const bool bulkPrecedence = isBulkPrecedence(signals);
  const bool mailingService = hasMailingServiceHeader(signals);
  const bool newsletterAddress = p.newsletterAddress.match(signals.fromLocalPart()).hasMatch();
  // Service mail carries this header too, so notifications gets a small share and can still win on
  // its own signals.
  if (listUnsubscribe) {
    ballot.vote(MailCategory::newsletters, 3, kReasonUnsubscribe);
    ballot.vote(MailCategory::notifications, 1);
  }
  if (listId) ballot.vote(MailCategory::newsletters, 2, kReasonListId);
  if (bulkPrecedence) ballot.vote(MailCategory::newsletters, 2, kReasonBulk);
  if (mailingService) {
    ballot.vote(MailCategory::newsletters, 2, kReasonMailingService);
    ballot.vote(MailCategory::notifications, 1);
  }
  if (newsletterAddress) ballot.vote(MailCategory::newsletters, 2, kReasonNewsletterAddress);
  // The heaviest newsletter vote, so its reason replaces the unsubscribe or list reason recorded
  // before it.
  if (p.promotion.match(signals.subject()).hasMatch()) ballot.vote(MailCategory::newsletters, 4, kReasonPromotion);
  if (p.unsubscribe.match(signals.preview()).hasMatch()) ballot.vote(MailCategory::newsletters, 2, kReasonUnsubscribe);
  // Two emoji are needed; the vote has no reason because it says little to the user.
  if (countMatches(p.emoji, signals.subject(), 2) > 1) ballot.vote(MailCategory::newsletters, 1);

  const bool noReply = p.noReply.match(signals.fromLocalPart()).hasMatch();
  const bool autoSubmitted = isAutoSubmitted(signals);
  if (noReply) ballot.vote(MailCategory::notifications, 3, kReasonAutomated);
  if (autoSubmitted) ballot.vote(MailCategory::notifications, 3, kReasonAutomated);
  // Example: "Ваш заказ отправлен" from orders@ with List-Unsubscribe gives notifications 1 + 3 +
  // 4 = 8 against 3 for newsletters, and this reason is shown.
  if (p.transactional.match(signals.subject()).hasMatch())
    ballot.vote(MailCategory::notifications, 4, kReasonTransactional);
  if (isServiceDomain(signals.fromDomain())) ballot.vote(MailCategory::notifications, 3, kReasonService);
  if (signals.hasHeader(u"feedback-id")) ballot.vote(MailCategory::notifications, 1);

  // The base vote makes important win when nothing else speaks, and ensures that it has a reason
  // to show.
  ballot.vote(MailCategory::important, 1, kReasonPersonal);
  if (signals.knownCorrespondent()) ballot.vote(MailCategory::important, 6, kReasonCorrespondent);
  // A service domain or an order-like subject alone does not make a message automated; these flags
  // describe how it was sent.
  const bool automated =
      listUnsubscribe || listId || bulkPrecedence || autoSubmitted || mailingService || noReply || newsletterAddress;
  if (automated) {
    // Cancels the base vote but not a known correspondent: 1 + 6 - 4 = 3 ties with a lone
    // List-Unsubscribe (3), and the tie goes to important. The signs of a human sender below are
    // not looked at.
    ballot.vote(MailCategory::important, -4);
  } else {
    // Header and subject prefix are two signs of the same thing, so together they give one vote.
    if (signals.hasHeader(u"in-reply-to") || p.reply.match(signals.subject()).hasMatch())
      ballot.vote(MailCategory::important, 4, kReasonReply);
    if (isFreeMailDomain(signals.fromDomain())) ballot.vote(MailCategory::important, 3, kReasonHuman);
    // Three outcomes: up to five recipients including the user adds 1, a longer list including the
    // user changes nothing, and a message not addressed to the user loses 1.
    if (signals.addressedToMe() && signals.recipientCount() <= 5)
      ballot.vote(MailCategory::important, 1);
    else if (!signals.addressedToMe())
      ballot.vote(MailCategory::important, -1);
    for (const QString &label : signals.labels()) {
      if (label.toLower() == u"\\important") {
        ballot.vote(MailCategory::important, 2, kReasonGmailImportant);
        // One vote is enough even if the label is repeated in another case.
        break;
      }
    }
  }

  const MailCategory winner = ballot.winner();
  QStringView reason = ballot.reason(winner);
  // Reached when the winner had unexplained votes only. Two emoji in a subject not addressed to
  // the user give newsletters 1 against important 1 - 1 = 0, and no reason was recorded.
  if (reason.isNull()) reason = winner == MailCategory::newsletters ? kReasonNewsletter : kReasonService;
  return {winner, ClassificationSource::heuristics, reason.toString(), std::move(code)};
}

} // namespace olvik
