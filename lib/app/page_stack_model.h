#pragma once

#include "app/routes.h"

#include <QAbstractListModel>
#include <QVariant>

namespace olvik {

// One page on a stack: a matched route, the extra value it was opened with
// (the compose request), and a key that stays the same while the page lives.
struct PageEntry {
  RouteMatch match;
  QVariant extra;
  quint64 key = 0;
  bool shell = false; // the home shell, which holds the three branches
};

// A stack of pages as a list model, bottom first, so the views keep one
// delegate per page: pages under the top keep their state while covered.
// Changes are the smallest edit (pages above the first difference go, new ones
// are appended). UI thread.
class PageStackModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
  enum Role {
    KeyRole = Qt::UserRole + 1,
    PageRole,
    TitleRole,
    LocationRole,
    ValuesRole,
    ExtraRole,
    ReadableWidthRole,
    DialogRole,
    ShellRole
  };

  explicit PageStackModel(QObject *parent = nullptr);

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  int count() const { return int(m_pages.size()); }
  const QList<PageEntry> &pages() const { return m_pages; }
  bool isEmpty() const { return m_pages.isEmpty(); }
  const PageEntry &top() const { return m_pages.last(); }

  // Replaces the stack by `pages`, keeping the entries (and keys) of the
  // common bottom part.
  void replace(const QList<PageEntry> &pages);
  void push(const PageEntry &page);
  void pop();

Q_SIGNALS:
  void countChanged();

private:
  QList<PageEntry> m_pages;
};

} // namespace olvik
