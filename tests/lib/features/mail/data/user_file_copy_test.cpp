/*
 * Tests copyToUserFile against a real temporary folder: the bytes written, the permission bits,
 * and what is left behind after success or failure. It answers saved or targetExists, and throws
 * when the copy cannot be made. The tests change the process-wide umask, which the fixture puts
 * back after each one.
 */
#include "features/mail/data/user_file_copy.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>

namespace olvik {
namespace {

class UserFileCopyTest : public ::testing::Test {
protected:
  void SetUp() override {
    source = dir.filePath(QStringLiteral("cached.pdf"));
    // The source gets mode 0600, so a saved file with 0644 shows that the mode was not copied from
    // the source.
    write(source, "new bytes", 0600);
    target = dir.filePath(QStringLiteral("Отчёт.pdf"));
  }
  void TearDown() override { ::umask(savedMask); }

  // Returns nothing because the ASSERT macros need a void function. The mode is set by chmod
  // afterwards, since the umask does not affect chmod.
  static void write(const QString &path, const QByteArray &bytes, mode_t mode) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
  }
  static QByteArray read(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }
  static mode_t modeOf(const QString &path) {
    struct stat info {};
    // lstat describes a link itself, not what it points to. On failure the result is 010000, a bit
    // outside the 07777 mask, so it can equal no real mode.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 010000;
  }
  // Every name in the folder but the source's: a left temporary file shows here.
  QStringList names() const {
    // Hidden and System bring in dot files and broken links, which a plain file listing would
    // leave out.
    QStringList list = QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden);
    list.removeOne(QStringLiteral("cached.pdf"));
    return list;
  }

  // The umask can be read only by setting it, so this one call sets 022 and keeps the old value
  // for TearDown.
  mode_t savedMask = ::umask(022);
  QTemporaryDir dir;
  QString source;
  QString target;
};

TEST_F(UserFileCopyTest, aNewFileGetsTheModeTheUmaskAllows) {
  const struct {
    mode_t umask;
    mode_t expected;
  } rows[] = {{022, 0644}, {077, 0600}, {002, 0664}, {027, 0640}};
  // The expected mode is 0666 without the umask's bits: 027 takes write from the group and
  // everything from others, leaving 0640.
  for (const auto &row : rows) {
    QFile::remove(target);
    ::umask(row.umask);
    EXPECT_EQ(copyToUserFile(source, target, false), UserFileCopy::saved);
    EXPECT_EQ(modeOf(target), row.expected) << std::oct << row.umask;
    EXPECT_EQ(read(target), QByteArray("new bytes"));
    EXPECT_EQ(names(), QStringList{QStringLiteral("Отчёт.pdf")});
  }
}

TEST_F(UserFileCopyTest, aTakenNameIsLeftAloneUntilReplacingIsAskedForAndKeepsItsMode) {
  // Under umask 077 a new file would get 0600, so finding 0640 after the replacement shows that
  // the mode came from the old file.
  write(target, "old", 0640);
  ::umask(077);
  EXPECT_EQ(copyToUserFile(source, target, false), UserFileCopy::targetExists);
  EXPECT_EQ(read(target), QByteArray("old"));
  EXPECT_EQ(modeOf(target), 0640u);

  EXPECT_EQ(copyToUserFile(source, target, true), UserFileCopy::saved);
  EXPECT_EQ(read(target), QByteArray("new bytes"));
  EXPECT_EQ(modeOf(target), 0640u);
  EXPECT_EQ(names(), QStringList{QStringLiteral("Отчёт.pdf")});
}

TEST_F(UserFileCopyTest, aReadOnlyFileOrAFolderIsNeverReplaced) {
  // A rename needs write permission on the folder, not on the file it replaces, so mode 0400 alone
  // would not stop one.
  write(target, "keep me", 0400);
  for (const bool replace : {false, true}) {
    if (replace) {
      EXPECT_THROW(copyToUserFile(source, target, true), std::runtime_error);
    } else {
      EXPECT_EQ(copyToUserFile(source, target, false), UserFileCopy::targetExists);
    }
    EXPECT_EQ(read(target), QByteArray("keep me"));
    EXPECT_EQ(modeOf(target), 0400u);
  }
  const QString folder = dir.filePath(QStringLiteral("folder.pdf"));
  ASSERT_TRUE(QDir().mkdir(folder));
  EXPECT_THROW(copyToUserFile(source, folder, true), std::runtime_error);
  EXPECT_TRUE(QFileInfo(folder).isDir());
  EXPECT_EQ(names(), QStringList{QStringLiteral("Отчёт.pdf")});
}

TEST_F(UserFileCopyTest, aLinkInTheWayIsNotFollowedAndAFailedCopyLeavesNothing) {
  const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.txt"));
  write(elsewhere, "other", 0644);
  // The link points to an existing file, so following it would show as changed bytes in
  // elsewhere.txt.
  ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(target).constData()), 0);
  EXPECT_EQ(copyToUserFile(source, target, false), UserFileCopy::targetExists);
  EXPECT_THROW(copyToUserFile(source, target, true), std::runtime_error);
  EXPECT_EQ(read(elsewhere), QByteArray("other"));

  const QString missing = dir.filePath(QStringLiteral("новый.pdf"));
  EXPECT_THROW(copyToUserFile(dir.filePath(QStringLiteral("no-such-source")), missing, false), std::runtime_error);
  EXPECT_THROW(copyToUserFile(source, dir.filePath(QStringLiteral("no-such-folder/x.pdf")), false), std::runtime_error);
  // The link itself is still listed, and neither failed copy has left a file under the new name or
  // a temporary one.
  EXPECT_EQ(names(), (QStringList{QStringLiteral("elsewhere.txt"), QStringLiteral("Отчёт.pdf")}));
}

} // namespace
} // namespace olvik
