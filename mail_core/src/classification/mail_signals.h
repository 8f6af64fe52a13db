#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace olvik {

// What the classifier looks at in one message: the summary's sender, subject,
// preview, signal headers and labels, plus what only the caller knows (junk
// folder, known correspondent, the account's own addresses). An immutable
// value, built per message and safe to pass between threads.
class MailSignals {
public:
  struct Fields {
    QString sender = {};
    QString subject = {};
    QString preview = {};
    QMap<QString, QString> headers = {}; // any case; names are lower-cased on construction
    bool inJunk = false;
    QStringList labels = {};
    bool knownCorrespondent = false;
    bool addressedToMe = false;
    int recipientCount = 0;
  };

  explicit MailSignals(Fields fields);

  // Trimmed and lower-cased.
  const QString &sender() const { return m_sender; }
  const QString &subject() const { return m_subject; }
  const QString &preview() const { return m_preview; }
  // Keyed by lower-case name.
  const QMap<QString, QString> &headers() const { return m_headers; }
  bool inJunk() const { return m_inJunk; }
  const QStringList &labels() const { return m_labels; }
  bool knownCorrespondent() const { return m_knownCorrespondent; }
  bool addressedToMe() const { return m_addressedToMe; }
  int recipientCount() const { return m_recipientCount; }

  // The text after the last "@" of the sender; empty without "@".
  const QString &fromDomain() const { return m_fromDomain; }
  // The text before the last "@"; the whole sender without "@".
  const QString &fromLocalPart() const { return m_fromLocalPart; }

  bool hasHeader(QStringView name) const;
  std::optional<QString> header(QStringView name) const;

private:
  QString m_sender;
  QString m_subject;
  QString m_preview;
  QMap<QString, QString> m_headers;
  bool m_inJunk;
  QStringList m_labels;
  bool m_knownCorrespondent;
  bool m_addressedToMe;
  int m_recipientCount;
  QString m_fromDomain;
  QString m_fromLocalPart;
};

} // namespace olvik
