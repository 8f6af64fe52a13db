#pragma once

#include "shared/domain/storage_usage.h"

#include <QString>

#include <optional>

namespace olvik {

// A storage limit in MB as the settings show it: "250 МБ" below 1024, else
// whole gigabytes ("1 ГБ", "2 ГБ").
QString megabytesText(qint64 megabytes);
// A stored size: formatFileSize of it, "0 МБ" for nothing stored.
QString storageSizeText(qint64 bytes);
// "<size of everything stored> из <limit>", or "Считаем…" while the usage is
// not known yet.
QString storageSummary(const std::optional<StorageUsage> &usage, qint64 limitMb);

} // namespace olvik
