#pragma once

#include "core/storage/contact_suggestions.h"
#include "summary/mail_contact.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace olvik {

// One recipient field of the compose screen (To, Cc or Bcc): its chips, the
// text being typed and the contact suggestions for it. Typed text becomes a
// chip when a separator is typed, on submit and when the field loses focus,
// and only when it is a valid address; an address already listed gives no
// second chip. Suggestions are asked for 150 ms after the last keystroke,
// from the mail cache off the UI thread; an answer that arrives after the text
// moved on is dropped. The chips are a list model (roles email, name, label,
// valid) so the view keeps one delegate per chip. Owned by the compose
// controller; UI thread.
class RecipientFieldModel : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  Q_PROPERTY(int count READ count NOTIFY contactsChanged)
  // Each suggestion as {email, name, label}.
  Q_PROPERTY(QVariantList suggestions READ suggestions NOTIFY suggestionsChanged)

public:
  static constexpr int kSuggestionDelayMs = 150;

  enum Role { EmailRole = Qt::UserRole + 1, NameRole, LabelRole, ValidRole };

  explicit RecipientFieldModel(QObject *parent = nullptr);
  ~RecipientFieldModel() override;

  // Where suggestions come from; none gives no suggestions.
  void setSuggestionSource(ContactSuggestions *source) { m_suggest = source; }

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  const QList<MailContact> &contacts() const { return m_contacts; }
  int count() const { return int(m_contacts.size()); }
  // Replaces the chips as a whole (filling the screen, restoring a message).
  void setContacts(QList<MailContact> contacts);

  QString text() const { return m_text; }
  // A change of the typed text: one ending in ",", ";" or a blank is committed
  // at once; any other restarts the suggestion delay.
  void setText(const QString &text);

  QVariantList suggestions() const;
  const QList<MailContact> &suggestionList() const { return m_suggestions; }

  // Turns the typed text into a chip. True when the text was empty or became a
  // chip; false when it is not a valid address, and the text then stays.
  Q_INVOKABLE bool commitPending();
  // Adds the suggestion at `index` (clears the text and the suggestions).
  Q_INVOKABLE void pickSuggestion(int index);
  // Removes every chip of this address.
  Q_INVOKABLE void removeAddress(const QString &email);

  // Adds the contact unless its address is listed; clears the text and the
  // suggestions in every case.
  void add(const MailContact &contact);

  // Whether an address is one a user could have typed: something, "@",
  // something with a dot, with no blank, "@", ",", ";", "<" or ">" inside.
  static bool isValidAddress(const QString &address);
  // A chip's text: the contact's name, else the address before its first "@"
  // (the whole address when "@" is first or missing).
  static QString chipLabel(const MailContact &contact);
  // Whether every listed address is valid (prefilled ones included).
  bool allValid() const;

Q_SIGNALS:
  void textChanged();
  void contactsChanged();
  void suggestionsChanged();

private:
  void setTextQuietly(const QString &text);
  void setSuggestions(QList<MailContact> suggestions);
  void askForSuggestions();

  QList<MailContact> m_contacts;
  QString m_text;
  QList<MailContact> m_suggestions;
  QTimer m_timer;
  ContactSuggestions *m_suggest = nullptr;
  // Grows with every change of the text and of the suggestions, so an answer
  // for an older text is recognised and dropped.
  quint64 m_generation = 0;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace olvik
