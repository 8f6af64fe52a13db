#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace olvik {
namespace {

// The QML with comments and string literals blanked out, so braces and words
// inside them do not count; offsets stay those of the original text.
QString withoutCommentsAndStrings(const QString &qml) {
  QString out = qml;
  qsizetype i = 0;
  while (i < out.size()) {
    const QChar c = out[i];
    if (c == u'/' && i + 1 < out.size() && out[i + 1] == u'/') {
      while (i < out.size() && out[i] != u'\n') out[i++] = u' ';
    } else if (c == u'/' && i + 1 < out.size() && out[i + 1] == u'*') {
      while (i < out.size() && !(out[i] == u'*' && i + 1 < out.size() && out[i + 1] == u'/')) out[i++] = u' ';
      if (i < out.size()) out[i++] = u' ';
      if (i < out.size()) out[i++] = u' ';
    } else if (c == u'"' || c == u'\'' || c == u'`') {
      ++i;
      while (i < out.size() && out[i] != c) {
        if (out[i] == u'\\' && i + 1 < out.size()) out[i++] = u' ';
        out[i++] = u' ';
      }
      ++i;
    } else {
      ++i;
    }
  }
  return out;
}

// The part of `code` directly inside the block that opens at `open` (a '{'),
// nested blocks blanked, so a property found there belongs to that element.
QString ownLevel(const QString &code, qsizetype open) {
  QString own;
  int depth = 0;
  for (qsizetype i = open; i < code.size(); ++i) {
    const QChar c = code[i];
    if (c == u'{') ++depth;
    if (depth == 1 && c != u'{') own += c;
    if (c == u'}' && --depth == 0) break;
  }
  return own;
}

struct Finding {
  QString file;
  int line;
  QString what;
};

std::ostream &operator<<(std::ostream &os, const Finding &f) {
  return os << f.file.toStdString() << ':' << f.line << ": " << f.what.toStdString();
}

// Every text item of the product's QML: a Text, TextEdit, TextArea or Label
// written out (not one of our components built on them, which carry the
// setting themselves) must say its text format, and only the files that feed
// it markup built by our own escaping may choose anything but plain text.
std::vector<Finding> textFormatFindings(const QStringList &roots, const QStringList &richAllowed) {
  static const QRegularExpression opening(
      QStringLiteral(R"((?<![\w.])(?:T\.|QQC2\.)?(Text|TextEdit|TextArea|Label)\s*\{)"));
  static const QRegularExpression format(QStringLiteral(R"((?:^|[\s;])textFormat\s*:\s*([\w.]+))"));
  std::vector<Finding> findings;
  for (const QString &root : roots) {
    QDirIterator it(root, {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) {
        findings.push_back({path, 0, QStringLiteral("unreadable")});
        continue;
      }
      const QString code = withoutCommentsAndStrings(QString::fromUtf8(file.readAll()));
      const QString relative = path.mid(root.size() + 1);
      for (const QRegularExpressionMatch &match : opening.globalMatch(code)) {
        const int line = static_cast<int>(code.left(match.capturedStart()).count(u'\n')) + 1;
        const QRegularExpressionMatch set = format.match(ownLevel(code, match.capturedEnd() - 1));
        if (!set.hasMatch())
          findings.push_back({relative, line, match.captured(1) + QStringLiteral(" without textFormat")});
      }
      for (const QRegularExpressionMatch &set : format.globalMatch(code)) {
        if (set.captured(1).endsWith(QStringLiteral(".PlainText"))) continue;
        if (richAllowed.contains(it.fileName())) continue;
        const int line = static_cast<int>(code.left(set.capturedStart(1)).count(u'\n')) + 1;
        findings.push_back({relative, line, QStringLiteral("textFormat ") + set.captured(1)});
      }
    }
  }
  return findings;
}

TEST(QmlPlainText, everyTextItemOfTheProductSaysPlainTextUnlessItRendersOurOwnEscapedMarkup) {
  // PlainMessageView shows the body as markup that linkifiedText built from
  // escaped parts; nothing else may render markup.
  const std::vector<Finding> findings =
      textFormatFindings({QStringLiteral(OLVIK_SOURCE_DIR "/lib"), QStringLiteral(OLVIK_SOURCE_DIR "/Runner")},
                         {QStringLiteral("PlainMessageView.qml")});
  for (const Finding &finding : findings) ADD_FAILURE() << finding;
}

TEST(QmlPlainText, theCheckFindsATextWithoutFormatAMarkupFormatAndLooksPastCommentsAndNesting) {
  const QString dir = QStringLiteral(OLVIK_SOURCE_DIR "/tests/data/qml_text_format");
  const std::vector<Finding> findings = textFormatFindings({dir}, {});
  std::vector<std::pair<int, std::string>> got;
  for (const Finding &f : findings) got.emplace_back(f.line, f.what.toStdString());
  const std::vector<std::pair<int, std::string>> expected = {
      {8, "Text without textFormat"},
      {16, "Label without textFormat"},
      {22, "TextEdit without textFormat"},
      {27, "textFormat Text.StyledText"},
  };
  EXPECT_EQ(got, expected);
}

} // namespace
} // namespace olvik
