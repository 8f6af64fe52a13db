/*
 * Holds the pages of one stack and reports every edit to the views as removed and inserted rows.
 * replace() looks for the bottom part that both lists share and edits only what lies above it,
 * while push() and pop() touch just the last row. The list changes between the matching begin and
 * end calls, as the model contract asks, and countChanged follows once the rows are settled.
 */
#include "app/page_stack_model.h"

namespace olvik {

namespace {

// Leaves the key out, since a newly built entry has a new key even for the same page. Two shell
// entries are equal whatever else they hold.
bool samePage(const PageEntry &a, const PageEntry &b) {
  return a.shell == b.shell && (a.shell || (a.match == b.match && a.extra == b.extra));
}

} // namespace

PageStackModel::PageStackModel(QObject *parent) : QAbstractListModel(parent) {}

int PageStackModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

QVariant PageStackModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const PageEntry &page = m_pages[index.row()];
  switch (role) {
  case KeyRole: return page.key;
  // The shell entry has no route (its pointer is null), so shell is tested before each use of
  // route.
  case PageRole: return page.shell ? QStringLiteral("app/HomeShell.qml") : page.match.route->page;
  case TitleRole:
    if (page.shell) return QString();
    return page.match.values.value(QStringLiteral("title"), page.match.route->title);
  case LocationRole: return page.match.location;
  case ValuesRole: return page.match.values;
  case ExtraRole: return page.extra;
  case ReadableWidthRole: return !page.shell && page.match.route->readableWidth;
  case DialogRole: return !page.shell && page.match.route->fullscreenDialog;
  case ShellRole: return page.shell;
  default: return {};
  }
}

QHash<int, QByteArray> PageStackModel::roleNames() const {
  return {{KeyRole, "pageKey"},
          {PageRole, "page"},
          {TitleRole, "title"},
          {LocationRole, "location"},
          {ValuesRole, "values"},
          {ExtraRole, "extra"},
          {ReadableWidthRole, "readableWidth"},
          {DialogRole, "fullscreenDialog"},
          {ShellRole, "shell"}};
}

void PageStackModel::replace(const QList<PageEntry> &pages) {
  qsizetype common = 0;
  while (common < m_pages.size() && common < pages.size() && samePage(m_pages[common], pages[common])) ++common;
  // Equal lists send no signal at all.
  if (common == m_pages.size() && common == pages.size()) return;
  if (common < m_pages.size()) {
    // Going from [A, B, C] to [A, D], common is 1: rows 1 to 2 go, then D comes in as row 1, and A
    // keeps its key.
    beginRemoveRows({}, int(common), count() - 1);
    m_pages.resize(common);
    endRemoveRows();
  }
  if (common < pages.size()) {
    beginInsertRows({}, int(common), int(pages.size()) - 1);
    for (qsizetype i = common; i < pages.size(); ++i) m_pages.append(pages[i]);
    endInsertRows();
  }
  Q_EMIT countChanged();
}

void PageStackModel::push(const PageEntry &page) {
  beginInsertRows({}, count(), count());
  m_pages.append(page);
  endInsertRows();
  Q_EMIT countChanged();
}

void PageStackModel::pop() {
  if (m_pages.isEmpty()) return;
  beginRemoveRows({}, count() - 1, count() - 1);
  m_pages.removeLast();
  endRemoveRows();
  Q_EMIT countChanged();
}

} // namespace olvik
