/*
 * Decides whether the desktop may open a file, in two stages that must both pass. First the
 * executable bit or a media type on the program list refuses it outright; then the name's last
 * extension must be on the allow-list. The media type can only refuse, never admit: one missing
 * from the program list just leaves the decision to the extension.
 */
#include "features/mail/domain/attachment_open_policy.h"

#include <QSet>

namespace olvik {

namespace {

// Entries are lower case without the dot, the form the lookup below produces; one written
// otherwise would never match. The set is built on the first call and only read after that.
const QSet<QString> &openableExtensions() {
  static const QSet<QString> extensions{
      // documents
      QStringLiteral("pdf"), QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("odt"),
      QStringLiteral("rtf"), QStringLiteral("xls"), QStringLiteral("xlsx"), QStringLiteral("ods"),
      QStringLiteral("ppt"), QStringLiteral("pptx"), QStringLiteral("odp"), QStringLiteral("pages"),
      QStringLiteral("numbers"), QStringLiteral("key"), QStringLiteral("epub"), QStringLiteral("djvu"),
      // text
      QStringLiteral("txt"), QStringLiteral("csv"), QStringLiteral("tsv"), QStringLiteral("md"), QStringLiteral("log"),
      QStringLiteral("ics"), QStringLiteral("vcf"), QStringLiteral("eml"),
      // images
      QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("gif"),
      QStringLiteral("webp"), QStringLiteral("bmp"), QStringLiteral("tif"), QStringLiteral("tiff"),
      QStringLiteral("heic"), QStringLiteral("heif"),
      // audio and video
      QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("ogg"), QStringLiteral("wav"), QStringLiteral("mp4"),
      QStringLiteral("mov"), QStringLiteral("webm"),
      // archives (the archive manager shows them; nothing inside runs)
      QStringLiteral("zip"), QStringLiteral("rar"), QStringLiteral("7z"), QStringLiteral("tar"), QStringLiteral("gz"),
      QStringLiteral("tgz"), QStringLiteral("bz2"), QStringLiteral("xz")};
  return extensions;
}

// HTML and SVG count as programs because a browser runs scripts inside them; a notes.txt detected
// as text/html is therefore refused despite its extension.
bool isProgramContent(const QString &contentType) {
  static const QSet<QString> programs{QStringLiteral("application/x-executable"),
                                      QStringLiteral("application/x-sharedlib"),
                                      QStringLiteral("application/x-pie-executable"),
                                      QStringLiteral("application/x-elf"),
                                      QStringLiteral("application/x-mach-binary"),
                                      QStringLiteral("application/x-msdownload"),
                                      QStringLiteral("application/x-ms-dos-executable"),
                                      QStringLiteral("application/x-dosexec"),
                                      QStringLiteral("application/x-desktop"),
                                      QStringLiteral("application/x-shellscript"),
                                      QStringLiteral("application/x-perl"),
                                      QStringLiteral("application/x-python"),
                                      QStringLiteral("text/x-python"),
                                      QStringLiteral("text/x-python3"),
                                      QStringLiteral("application/x-ruby"),
                                      QStringLiteral("application/javascript"),
                                      QStringLiteral("text/javascript"),
                                      QStringLiteral("application/x-java-archive"),
                                      QStringLiteral("application/vnd.debian.binary-package"),
                                      QStringLiteral("application/x-rpm"),
                                      QStringLiteral("application/x-msi"),
                                      QStringLiteral("application/x-apple-diskimage"),
                                      QStringLiteral("text/html"),
                                      QStringLiteral("image/svg+xml")};
  // Compared whole, so a bare media type is expected, with no parameters after it; letter case
  // does not matter.
  return programs.contains(contentType.toLower());
}

} // namespace

bool mayOpenWithSystem(const QString &fileName, const QString &contentType, bool executableBit) {
  if (executableBit || isProgramContent(contentType)) return false;
  // Only the last dot counts: invoice.pdf.exe yields exe and is refused, archive.tar.gz yields gz
  // and is let through.
  const qsizetype dot = fileName.lastIndexOf(u'.');
  // No dot gives -1, a name such as .pdf gives 0, and "report." ends in its dot; none of them has
  // an extension to judge, so all are refused.
  if (dot <= 0 || dot == fileName.size() - 1) return false;
  return openableExtensions().contains(fileName.mid(dot + 1).toLower());
}

} // namespace olvik
