#include "shared/widgets/initials.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace olvik {

namespace {

bool isEmoji(char32_t c) { return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF); }

// Whether a grapheme cluster belongs to a word: it starts with a letter, a
// digit or an emoji (a flag is two regional indicators in one cluster).
bool isWordCluster(QStringView cluster) {
  const char32_t first = cluster.toUcs4().value(0);
  return QChar::isLetterOrNumber(first) || isEmoji(first);
}

bool isSpaceCluster(QStringView cluster) { return cluster.size() == 1 && cluster.front().isSpace(); }

} // namespace

QString senderInitials(const QString &displayName) {
  // Split into grapheme clusters; every cluster that is not part of a word
  // becomes a blank, then the words are the runs between blanks.
  QStringList words;
  QString word;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, displayName);
  qsizetype start = 0;
  while (finder.toNextBoundary() != -1) {
    const qsizetype end = finder.position();
    const QStringView cluster = QStringView(displayName).mid(start, end - start);
    start = end;
    if (!isSpaceCluster(cluster) && isWordCluster(cluster)) {
      word += cluster;
    } else if (!word.isEmpty()) {
      words.append(word);
      word.clear();
    }
  }
  if (!word.isEmpty()) words.append(word);
  if (words.isEmpty()) return QStringLiteral("@");

  auto firstGrapheme = [](const QString &text) {
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = graphemes.toNextBoundary();
    return text.left(end < 0 ? text.size() : end);
  };
  QString initials = firstGrapheme(words[0]);
  if (words.size() > 1) initials += firstGrapheme(words[1]);
  return initials.toUpper();
}

} // namespace olvik
