/*
 * Checks, with one table, which attachments mayOpenWithSystem lets the system open and which may
 * only be saved. The decision rests on the file name, the content type and an executable flag
 * together, and one bad sign among them is enough to refuse.
 */
#include "features/mail/domain/attachment_open_policy.h"

#include <gtest/gtest.h>

namespace olvik {
namespace {

// One row: the three inputs, then the expected answer. The name is UTF-8 and the content type
// Latin-1, as the conversions in the loop require.
struct OpenCase {
  const char *name;
  const char *contentType;
  bool executable;
  bool opens;
};

TEST(AttachmentOpenPolicy, opensOnlyKindsThatCannotRun) {
  // The extension is matched in any letter case, as "report.DOCX" shows, and a general type such
  // as application/zip does not stop it. A name like ".pdf" counts as having no extension.
  const OpenCase cases[] = {
      // documents, images, text and archives open
      {"Счёт.pdf", "application/pdf", false, true},
      {"report.DOCX", "application/zip", false, true},
      {"table.xlsx", "application/zip", false, true},
      {"photo.JPG", "image/jpeg", false, true},
      {"scan.png", "image/png", false, true},
      {"notes.txt", "text/plain", false, true},
      {"data.csv", "text/csv", false, true},
      {"archive.zip", "application/zip", false, true},
      {"backup.tar.gz", "application/gzip", false, true},
      // executables, scripts, desktop entries and installers are only saved
      {"setup.exe", "application/x-ms-dos-executable", false, false},
      {"run.sh", "application/x-shellscript", false, false},
      {"tool.py", "text/x-python", false, false},
      {"launcher.desktop", "application/x-desktop", false, false},
      {"package.deb", "application/vnd.debian.binary-package", false, false},
      {"installer.msi", "application/x-msi", false, false},
      {"disk.dmg", "application/x-apple-diskimage", false, false},
      {"app.jar", "application/x-java-archive", false, false},
      {"macro.js", "application/javascript", false, false},
      {"page.html", "text/html", false, false},
      {"logo.svg", "image/svg+xml", false, false},
      // an executable bit or program bytes win over a harmless name
      {"invoice.pdf", "application/pdf", true, false},
      {"invoice.pdf", "application/x-executable", false, false},
      {"readme.txt", "application/x-shellscript", false, false},
      // no extension, or an unknown one, is only saved
      {"README", "text/plain", false, false},
      {"file.", "text/plain", false, false},
      {".pdf", "application/pdf", false, false},
      {"thing.xyz", "application/octet-stream", false, false},
  };
  // The message repeats all three inputs because "invoice.pdf" appears in two rows that differ
  // only in type and flag.
  for (const OpenCase &c : cases)
    EXPECT_EQ(mayOpenWithSystem(QString::fromUtf8(c.name), QString::fromLatin1(c.contentType), c.executable), c.opens)
        << c.name << " " << c.contentType << " executable=" << c.executable;
}

} // namespace
} // namespace olvik
