#pragma once

#include "features/mail/presentation/list/message_list_model.h"
#include "shared/domain/mail_folder.h"
#include "util/clock.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace olvik {

class FolderMail;
class MailLists;
class MessageSelection;

// One folder's message list: synchronises the folder when opened and on
// pull-to-refresh (the indicator gives up after kRefreshLimit while the
// synchronisation goes on), shows the cached rows, asks the cache for more
// rows and then the server for older mail near the end of the list, and keeps
// the last failure of either as a line above the list. A folder or account
// that has gone shows what the cache still holds and synchronises nothing.
// Made by the screen (services from its engine's registry) or by tests; lives
// as long as the screen and clears the message selection after it closes.
// Event-loop thread.
class FolderViewModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString accountId MEMBER m_accountId)
  Q_PROPERTY(QString path MEMBER m_path)
  Q_PROPERTY(olvik::MessageListModel *rows READ rows CONSTANT)
  Q_PROPERTY(Content content READ content NOTIFY contentChanged)
  // The folder's role wire name ("other" while it is not found), for the empty view's icon.
  Q_PROPERTY(QString role READ role NOTIFY folderChanged)
  Q_PROPERTY(int icon READ icon NOTIFY folderChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY errorChanged)
  Q_PROPERTY(int shownCount READ shownCount NOTIFY contentChanged)
  Q_PROPERTY(bool canLoadMore READ canLoadMore NOTIFY contentChanged)
  Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY contentChanged)
  Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)

public:
  // What the content shows: the rows, the empty folder, or a spinner.
  enum Content { List, Empty, Loading };
  Q_ENUM(Content)

  struct Services {
    MailLists *lists = nullptr; // the cache and its revision
    FolderMail *mail = nullptr;
    MessageSelection *selection = nullptr;
    Clock *clock = &Clock::system();
  };

  static constexpr int kFirstLimit = 100;
  static constexpr int kPage = 50;
  static constexpr qreal kLoadMoreDistance = 600;
  static constexpr std::chrono::seconds kRefreshLimit{20};

  explicit FolderViewModel(QObject *parent = nullptr);
  // Starts at once: reads the cache and synchronises the folder.
  FolderViewModel(Services services, QString accountId, QString path, QObject *parent = nullptr);
  ~FolderViewModel() override;

  void classBegin() override {}
  void componentComplete() override;

  // Whether the end of the list can bring more: more cached rows while the
  // list is full, else older mail while the server may hold it and its stored
  // total (when known) is above what is shown.
  static bool canLoadMoreFor(int shown, int limit, bool hasMore, std::optional<qint64> total);

  MessageListModel *rows() const { return m_rows; }
  Content content() const;
  QString role() const;
  int icon() const;
  QString errorText() const { return m_errorText; }
  int shownCount() const;
  int limit() const { return m_limit; }
  bool hasMore() const { return m_hasMore; }
  std::optional<qint64> total() const { return m_total; }
  bool canLoadMore() const { return canLoadMoreFor(shownCount(), m_limit, m_hasMore, m_total); }
  bool loadingMore() const { return m_loadingMore; }
  bool refreshing() const { return m_refreshing; }

  // The list scrolled: `remaining` pixels are left below the visible part.
  Q_INVOKABLE void listScrolled(qreal remaining);
  // The end-of-list control's action.
  Q_INVOKABLE void loadMore();
  // Pull-to-refresh (F5 on the desktop).
  Q_INVOKABLE void refresh();

  // The steps themselves, for tests that await them.
  QCoro::Task<> sync();
  QCoro::Task<> loadMoreNow(int shown);

Q_SIGNALS:
  void contentChanged();
  void folderChanged();
  void errorChanged();
  void refreshingChanged();

private:
  void start();
  QCoro::Task<std::optional<MailFolder>> findFolder();
  QCoro::Task<> readTotal();
  void setError(std::exception_ptr error);
  void setLimit(int limit);
  void finishRefresh();
  void stopRefreshIndicator();

  Services m_services;
  QString m_accountId;
  QString m_path;
  MessageListModel *m_rows = nullptr;
  std::optional<MailFolder> m_folder;
  int m_limit = kFirstLimit;
  bool m_loadingMore = false;
  bool m_hasMore = true;
  std::optional<qint64> m_total;
  QString m_errorText;
  bool m_refreshing = false;
  std::unique_ptr<QObject> m_refreshTimer;
};

} // namespace olvik
