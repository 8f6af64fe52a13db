#include "shared/widgets/user_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace olvik {

QUrl UserFolders::home() { return QUrl::fromLocalFile(QDir::homePath()); }

QUrl UserFolders::downloads() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  // The location is named even where the folder was never made.
  if (!folder.isEmpty() && QFileInfo(folder).isDir()) return QUrl::fromLocalFile(folder);
  return home();
}

} // namespace olvik
