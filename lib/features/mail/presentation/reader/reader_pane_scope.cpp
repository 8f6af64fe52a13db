/*
 * Holds which message a list's reading pane shows and signals when that changes. Rows reach it by
 * walking up their parents; narrowing hands an open message over to a page.
 */
#include "reader_pane_scope.h"

#include "shared/domain/app_routes.h"

#include <QQuickItem>
#include <QTimer>

namespace olvik {

ReaderPaneScope *ReaderPaneScope::maybeOf(QQuickItem *item) {
  for (; item; item = item->parentItem()) {
    auto *scope = qvariant_cast<ReaderPaneScope *>(item->property("readerPaneScope"));
    // A narrow scope does not end the walk: one further up may still be wide.
    if (scope && scope->wide()) return scope;
  }
  return nullptr;
}

void ReaderPaneScope::open(const QString &accountId, const QString &mailbox, qint64 uid) {
  open(MessageRef{accountId, mailbox, uid});
}

void ReaderPaneScope::open(const MessageRef &ref) {
  if (m_selected == ref) return;
  m_selected = ref;
  Q_EMIT selectedChanged();
}

void ReaderPaneScope::close() {
  if (!m_selected) return;
  m_selected.reset();
  Q_EMIT selectedChanged();
}

bool ReaderPaneScope::isSelected(const QString &accountId, const QString &mailbox, qint64 uid) const {
  return m_selected && *m_selected == MessageRef{accountId, mailbox, uid};
}

void ReaderPaneScope::setWide(bool wide) {
  if (wide == m_wide) return;
  m_wide = wide;
  Q_EMIT wideChanged();
  if (wide || !m_selected) return;
  // The route is taken first because close() empties m_selected. m_listShown is read when the
  // timer fires, not now, so a list hidden in between asks for no page.
  const QString route = AppRoutes::message(*m_selected);
  close();
  QTimer::singleShot(0, this, [this, route] {
    if (m_listShown) Q_EMIT continueAsPage(route);
  });
}

} // namespace olvik
