/*
 * Holds the chips, the typed text and the suggestions of a recipient field, and moves an entry
 * from one to the next. setText either commits text that ends in a separator or starts a timer,
 * whose timeout runs askForSuggestions. Typed and picked addresses both end in add, which appends
 * a row and clears the text and suggestions. A generation number, raised by setTextQuietly, ties
 * an asynchronous answer to the text it was asked for.
 */
#include "features/compose/presentation/recipient_field_model.h"

#include "util/detached.h"
#include "util/ecma_regex.h"
#include "util/log_categories.h"

#include <QPointer>

namespace olvik {

namespace {

bool endsWithSeparator(const QString &text) {
  if (text.isEmpty()) return false;
  const QChar last = text.back();
  return last == u',' || last == u';' || last.isSpace();
}

bool sameAddress(const MailContact &contact, const QString &email) {
  return contact.email.compare(email, Qt::CaseInsensitive) == 0;
}

QVariantMap contactMap(const MailContact &contact) {
  return {{QStringLiteral("email"), contact.email},
          {QStringLiteral("name"), contact.name.value_or(QString())},
          {QStringLiteral("label"), RecipientFieldModel::chipLabel(contact)}};
}

} // namespace

RecipientFieldModel::RecipientFieldModel(QObject *parent) : QAbstractListModel(parent) {
  m_timer.setSingleShot(true);
  // A coarse timer may fire a few milliseconds before the pause is over.
  m_timer.setTimerType(Qt::PreciseTimer);
  m_timer.setInterval(kSuggestionDelayMs);
  connect(&m_timer, &QTimer::timeout, this, &RecipientFieldModel::askForSuggestions);
}

// Lookups still running hold their own copy of this shared flag, so they can read it after the
// model is gone and stop.
RecipientFieldModel::~RecipientFieldModel() { *m_alive = false; }

int RecipientFieldModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : int(m_contacts.size());
}

QVariant RecipientFieldModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= m_contacts.size()) return {};
  const MailContact &contact = m_contacts[index.row()];
  switch (role) {
  case EmailRole: return contact.email;
  case NameRole: return contact.name.value_or(QString());
  case LabelRole: return chipLabel(contact);
  case ValidRole: return isValidAddress(contact.email);
  default: return {};
  }
}

QHash<int, QByteArray> RecipientFieldModel::roleNames() const {
  return {{EmailRole, "email"}, {NameRole, "name"}, {LabelRole, "label"}, {ValidRole, "valid"}};
}

void RecipientFieldModel::setContacts(QList<MailContact> contacts) {
  // An equal list causes no reset, so removing an address that is not listed leaves the view's
  // delegates alone.
  if (contacts == m_contacts) return;
  beginResetModel();
  m_contacts = std::move(contacts);
  endResetModel();
  Q_EMIT contactsChanged();
}

void RecipientFieldModel::setText(const QString &text) {
  if (text == m_text) return;
  setTextQuietly(text);
  if (endsWithSeparator(text)) {
    commitPending();
    return;
  }
  // Starting a running timer begins its wait again: keystrokes at 0, 100 and 200 ms give one
  // request, at 350 ms.
  m_timer.start();
}

void RecipientFieldModel::setTextQuietly(const QString &text) {
  // Raised even when the text stays the same, so add() also outdates a pending answer when the
  // field was already empty.
  ++m_generation;
  if (text == m_text) return;
  m_text = text;
  Q_EMIT textChanged();
}

QVariantList RecipientFieldModel::suggestions() const {
  QVariantList list;
  for (const MailContact &contact : m_suggestions) list.append(contactMap(contact));
  return list;
}

void RecipientFieldModel::setSuggestions(QList<MailContact> suggestions) {
  if (suggestions == m_suggestions) return;
  m_suggestions = std::move(suggestions);
  Q_EMIT suggestionsChanged();
}

bool RecipientFieldModel::commitPending() {
  QString text = m_text.trimmed();
  if (text.endsWith(u',') || text.endsWith(u';')) text.chop(1);
  if (text.isEmpty()) {
    // A lone separator or blank is no address; leave nothing behind.
    setTextQuietly({});
    return true;
  }
  if (!isValidAddress(text)) return false;
  add(MailContact{text.toLower(), std::nullopt});
  return true;
}

void RecipientFieldModel::pickSuggestion(int index) {
  if (index < 0 || index >= m_suggestions.size()) return;
  add(m_suggestions[index]);
}

void RecipientFieldModel::removeAddress(const QString &email) {
  QList<MailContact> kept;
  for (const MailContact &contact : m_contacts)
    if (!sameAddress(contact, email)) kept.append(contact);
  setContacts(std::move(kept));
}

void RecipientFieldModel::add(const MailContact &contact) {
  const bool listed = std::any_of(m_contacts.cbegin(), m_contacts.cend(),
                                  [&](const MailContact &c) { return sameAddress(c, contact.email); });
  if (!listed) {
    // First and last row are inclusive, and both are the old size: with two chips listed, the new
    // one is row 2.
    beginInsertRows({}, int(m_contacts.size()), int(m_contacts.size()));
    m_contacts.append(contact);
    endInsertRows();
    Q_EMIT contactsChanged();
  }
  m_timer.stop();
  setTextQuietly({});
  // This comes last because pickSuggestion passes a reference into m_suggestions, and emptying
  // that list ends the contact's life.
  setSuggestions({});
}

bool RecipientFieldModel::isValidAddress(const QString &address) {
  static const QRegularExpression pattern = ecmaRegex(uR"(^[^@\s,;<>]+@[^@\s,;<>]+\.[^@\s,;<>]+$)");
  return pattern.match(address).hasMatch();
}

QString RecipientFieldModel::chipLabel(const MailContact &contact) {
  if (contact.name && !contact.name->isEmpty()) return *contact.name;
  const qsizetype at = contact.email.indexOf(u'@');
  return at > 0 ? contact.email.left(at) : contact.email;
}

bool RecipientFieldModel::allValid() const {
  // An empty list counts as valid, so a caller that needs a recipient has to check count as well.
  return std::all_of(m_contacts.cbegin(), m_contacts.cend(),
                     [](const MailContact &contact) { return isValidAddress(contact.email); });
}

void RecipientFieldModel::askForSuggestions() {
  const QString query = m_text.trimmed();
  // One character is too little to search for; suggestions left from a longer text are cleared.
  if (query.size() <= 1 || !m_suggest) {
    setSuggestions({});
    return;
  }
  const quint64 generation = m_generation;
  runDetached(logUi(), "contact suggestions",
              [self = QPointer<RecipientFieldModel>(this), alive = m_alive, source = m_suggest, query,
               generation]() -> QCoro::Task<> {
                auto asking = source->suggestContacts(query);
                QList<MailContact> found = co_await asking;
                // The flag is tested before the model is touched. If the request was made at
                // generation 5 and another letter raised it to 6, the answer is dropped.
                if (!*alive || !self || self->m_generation != generation) co_return;
                self->setSuggestions(std::move(found));
              });
}

} // namespace olvik
