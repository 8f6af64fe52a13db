/*
 * Turns byte counts and limits in megabytes into the Russian texts the storage screens show.
 */
#include "features/settings/domain/storage_texts.h"

#include "shared/domain/formatters.h"

namespace olvik {

QString megabytesText(qint64 megabytes) {
  if (megabytes < 1024) return QString::number(megabytes) + QStringLiteral(" МБ");
  // Integer division drops the remainder: 2048 gives "2 ГБ", and 1536 would give "1 ГБ".
  return QString::number(megabytes / 1024) + QStringLiteral(" ГБ");
}

QString storageSizeText(qint64 bytes) { return bytes > 0 ? formatFileSize(bytes) : QStringLiteral("0 МБ"); }

QString storageSummary(const std::optional<StorageUsage> &usage, qint64 limitMb) {
  if (!usage) return QStringLiteral("Считаем…");
  return storageSizeText(usage->total()) + QStringLiteral(" из ") + megabytesText(limitMb);
}

} // namespace olvik
