#include "features/mail/data/user_file_copy.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace olvik {

namespace {

std::runtime_error failure(const char *what, const QString &target, int error) {
  return std::runtime_error(std::string(what) + " «" + QFileInfo(target).fileName().toStdString() +
                            "»: " + std::strerror(error));
}

// Closes the descriptor and removes the temporary file unless released.
struct PartFile {
  int fd = -1;
  QByteArray path;
  bool kept = false;

  ~PartFile() {
    if (fd >= 0) ::close(fd);
    if (!kept && !path.isEmpty()) ::unlink(path.constData());
  }
};

bool writeAll(int fd, const char *data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

bool copyBytes(int from, int to) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!writeAll(to, buffer, size_t(n))) return false;
  }
}

// Gives the part file the target's name only while that name is free. A file
// system without renameat2's flag gets a hard link instead, and one without
// hard links (FAT) a last check before the plain rename.
int takeFreeName(const QByteArray &part, const QByteArray &target) {
  if (::renameat2(AT_FDCWD, part.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(part.constData(), target.constData()) == 0) {
    ::unlink(part.constData());
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return errno;
  struct stat existing {};
  if (::lstat(target.constData(), &existing) == 0) return EEXIST;
  return ::rename(part.constData(), target.constData()) == 0 ? 0 : errno;
}

} // namespace

UserFileCopy copyToUserFile(const QString &source, const QString &target, bool replace) {
  const QByteArray finalName = QFile::encodeName(target);
  struct stat existing {};
  const bool exists = ::lstat(finalName.constData(), &existing) == 0;
  if (exists && !replace) return UserFileCopy::targetExists;
  if (exists && !S_ISREG(existing.st_mode)) {
    throw std::runtime_error("«" + QFileInfo(target).fileName().toStdString() + "» — не обычный файл, он не заменён");
  }
  // The owner's write bit, not access(2): root may write anything, yet a file
  // its owner made read-only is one the user meant to keep.
  const bool writable =
      existing.st_uid == ::geteuid() ? (existing.st_mode & S_IWUSR) != 0 : ::access(finalName.constData(), W_OK) == 0;
  if (exists && !writable) {
    throw std::runtime_error("Файл «" + QFileInfo(target).fileName().toStdString() +
                             "» защищён от записи, он не заменён");
  }

  const int from = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
  if (from < 0) throw failure("Не удалось прочитать вложение", target, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closeSource{from};

  PartFile part;
  for (int tries = 0; part.fd < 0 && tries < 8; ++tries) {
    part.path = finalName + '.' + QByteArray::number(QRandomGenerator::system()->generate64(), 36) + ".part";
    // 0666 under the umask: the mode any other new file of the user gets.
    part.fd = ::open(part.path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (part.fd < 0 && errno != EEXIST) break;
  }
  if (part.fd < 0) {
    part.path.clear();
    throw failure("Не удалось сохранить файл", target, errno);
  }
  if (!copyBytes(from, part.fd) || ::fsync(part.fd) != 0) throw failure("Не удалось сохранить файл", target, errno);
  if (exists && ::fchmod(part.fd, existing.st_mode & 07777) != 0) {
    throw failure("Не удалось сохранить файл", target, errno);
  }
  if (::close(part.fd) != 0) {
    part.fd = -1;
    throw failure("Не удалось сохранить файл", target, errno);
  }
  part.fd = -1;

  if (exists) {
    if (::rename(part.path.constData(), finalName.constData()) != 0) {
      throw failure("Не удалось сохранить файл", target, errno);
    }
  } else if (const int error = takeFreeName(part.path, finalName); error == EEXIST) {
    return UserFileCopy::targetExists;
  } else if (error != 0) {
    throw failure("Не удалось сохранить файл", target, error);
  }
  part.kept = true;
  return UserFileCopy::saved;
}

} // namespace olvik
