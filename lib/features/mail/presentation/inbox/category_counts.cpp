/*
 * Keeps the latest message counts per category for the views. The constructor requests a first
 * count, and each cache revision change requests another; the result or failure comes back through
 * the two callbacks, which store it and signal the change.
 */
#include "features/mail/presentation/inbox/category_counts.h"

#include "core/storage/cache_revision.h"
#include "shared/domain/mail_error_text.h"

namespace olvik {

CategoryCounts::CategoryCounts(CacheRevision &revision, Query query, QObject *parent)
    : QObject(parent), m_runner(
                           std::move(query),
                           [this](QMap<MailCategory, int> counts) {
                             // The first result signals even when empty, because ready changes,
                             // and equal counts signal after a failure, because the error clears.
                             const bool changed = !m_ready || counts != m_counts || !m_error.isEmpty();
                             m_counts = std::move(counts);
                             m_ready = true;
                             m_error.clear();
                             if (changed) Q_EMIT countsChanged();
                           },
                           [this](std::exception_ptr error) {
                             // Counts and ready stay as they were.
                             m_error = describeMailError(error);
                             Q_EMIT countsChanged();
                           }) {
  connect(&revision, &CacheRevision::changed, this, [this] { m_runner.request(); });
  m_runner.request();
}

CategoryCounts::~CategoryCounts() = default;

QVariantMap CategoryCounts::countsMap() const {
  QVariantMap map;
  for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it) map.insert(wireName(it.key()), it.value());
  return map;
}

// An unknown name and a category without messages both give 0.
int CategoryCounts::count(const QString &category) const {
  const std::optional<MailCategory> parsed = tryParseMailCategory(category);
  return parsed ? m_counts.value(*parsed) : 0;
}

} // namespace olvik
