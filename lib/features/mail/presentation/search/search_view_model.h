#pragma once

#include "features/mail/data/server_search.h"
#include "features/mail/presentation/list/message_list_model.h"
#include "util/clock.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>

namespace olvik {

class AccountsController;
class MailLists;
class MessageSelection;

// The search screen's state: the field's text, the query the results are
// shown for (set 200 ms after the last change, at once when cleared or
// submitted), the cache's hits for it, and the line about the servers (the
// offer to search them, a search running, done, or which accounts failed).
// Made by the screen (services from its engine's registry) or by tests with
// fakes; lives as long as the screen, and on going it drops its pending
// update and clears the message selection after the current event.
// Event-loop thread.
class SearchViewModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  Q_PROPERTY(QString query READ query NOTIFY queryChanged)
  // The cache's hits for `query`; null while the query is empty.
  Q_PROPERTY(olvik::MessageListModel *results READ results NOTIFY queryChanged)
  Q_PROPERTY(Content content READ content NOTIFY contentChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY contentChanged)
  Q_PROPERTY(ServerLine serverLine READ serverLine NOTIFY serverChanged)
  Q_PROPERTY(QString serverText READ serverText NOTIFY serverChanged)

public:
  // The body: the prompt for an empty query, a spinner while the hits are
  // computed, the "nothing found" line, the local search's failure, or the rows.
  enum Content { Prompt, Loading, Empty, Error, List };
  Q_ENUM(Content)
  // The line below the results: the button that searches the servers, a
  // spinner while they search, that they searched, or that some or all
  // accounts failed (with the button to try again).
  enum ServerLine { Offer, Searching, Done, Failed };
  Q_ENUM(ServerLine)

  struct Services {
    MailLists *lists = nullptr;
    ServerSearch *search = nullptr;
    // Names the accounts whose server search failed; those gone meanwhile are left out.
    const AccountsController *accounts = nullptr;
    MessageSelection *selection = nullptr;
    Clock *clock = &Clock::system();
  };

  static constexpr std::chrono::milliseconds kDebounce{200};

  explicit SearchViewModel(QObject *parent = nullptr);
  SearchViewModel(Services services, QObject *parent = nullptr);
  ~SearchViewModel() override;

  void classBegin() override {}
  void componentComplete() override;

  QString text() const { return m_text; }
  // Every change of the field's text: the query follows 200 ms after the last one.
  void setText(const QString &text);
  QString query() const { return m_query; }
  MessageListModel *results() const { return m_results; }
  Content content() const;
  QString errorText() const;
  ServerLine serverLine() const;
  QString serverText() const;

  // The clear button: empties the field and the query at once.
  Q_INVOKABLE void clear();
  // The search key and the button: searches the servers for the field's text
  // without waiting for the debounce.
  Q_INVOKABLE void searchServer();

Q_SIGNALS:
  void textChanged();
  void queryChanged();
  void contentChanged();
  void serverChanged();

private:
  void setQuery(const QString &query);
  void finishServerSearch(const QString &query, const QList<ServerSearchOutcome> &outcomes);

  Services m_services;
  QString m_text;
  QString m_query;
  std::unique_ptr<QObject> m_debounce;
  MessageListModel *m_results = nullptr;
  bool m_searching = false;
  quint64 m_serverGeneration = 0;
  QString m_serverQuery;
  QString m_serverFailure; // what the last server search says went wrong; "" when nothing did
};

} // namespace olvik
