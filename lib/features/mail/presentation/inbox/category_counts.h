#pragma once

#include "classification/mail_category.h"
#include "features/mail/presentation/list/coalesced_query.h"

#include <QMap>
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace olvik {

class CacheRevision;

// Message counts per category (all or unseen ones) that follow the cache
// revision; the previous counts stay while new ones are computed. The
// provider behind the tab badges and totals. Event-loop thread.
class CategoryCounts : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Counts come from MailLists")
  // Category wire name → count; categories without messages are absent.
  Q_PROPERTY(QVariantMap counts READ countsMap NOTIFY countsChanged)
  Q_PROPERTY(bool ready READ ready NOTIFY countsChanged)
  Q_PROPERTY(QString error READ error NOTIFY countsChanged)

public:
  using Query = std::function<QCoro::Task<QMap<MailCategory, int>>()>;

  CategoryCounts(CacheRevision &revision, Query query, QObject *parent = nullptr);
  ~CategoryCounts() override;

  const QMap<MailCategory, int> &value() const { return m_counts; }
  QVariantMap countsMap() const;
  Q_INVOKABLE int count(const QString &category) const;
  bool ready() const { return m_ready; }
  QString error() const { return m_error; }
  int queriesStarted() const { return m_runner.started(); }
  bool loading() const { return m_runner.inFlight(); }

Q_SIGNALS:
  void countsChanged();

private:
  QMap<MailCategory, int> m_counts;
  bool m_ready = false;
  QString m_error;
  CoalescedQuery<QMap<MailCategory, int>> m_runner;
};

} // namespace olvik
