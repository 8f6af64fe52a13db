#include "features/mail/domain/safe_file_name.h"

#include <QList>

namespace olvik {

namespace {

constexpr qsizetype kMaxBytes = 255;
// An extension longer than this is more likely part of the name; it is not kept whole.
constexpr qsizetype kMaxExtensionBytes = 32;

// Marks that reorder how the name is shown ("gpj.exe" shown as "exe.jpg").
bool isDirectionMark(char32_t c) {
  switch (c) {
  case 0x061C:
  case 0x200E:
  case 0x200F:
  case 0x202A:
  case 0x202B:
  case 0x202C:
  case 0x202D:
  case 0x202E:
  case 0x2066:
  case 0x2067:
  case 0x2068:
  case 0x2069: return true;
  default: return false;
  }
}

// Characters that take no room, so a name can hide a part of itself.
bool isInvisible(char32_t c) {
  return c == 0x00AD || (c >= 0x200B && c <= 0x200D) || (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF;
}

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool isUnsafe(char32_t c) {
  switch (c) {
  case U'\\':
  case U'/':
  case U':':
  case U'*':
  case U'?':
  case U'"':
  case U'<':
  case U'>':
  case U'|': return true;
  default: return isDirectionMark(c) || isInvisible(c) || isControl(c);
  }
}

qsizetype utf8Length(QStringView text) { return text.toUtf8().size(); }

// The longest prefix of `text` within `bytes` UTF-8 bytes, never splitting a
// surrogate pair.
QString cutToBytes(const QString &text, qsizetype bytes) {
  qsizetype used = 0;
  qsizetype end = 0;
  while (end < text.size()) {
    const qsizetype step = text.at(end).isHighSurrogate() && end + 1 < text.size() ? 2 : 1;
    const qsizetype size = utf8Length(QStringView(text).mid(end, step));
    if (used + size > bytes) break;
    used += size;
    end += step;
  }
  return text.left(end);
}

} // namespace

QString safeFileName(const QString &name) {
  QString safe;
  safe.reserve(name.size());
  for (const char32_t c : name.toUcs4()) {
    if (isUnsafe(c)) {
      safe += QLatin1Char('_');
    } else {
      safe += QString::fromUcs4(&c, 1);
    }
  }
  safe = safe.trimmed();
  if (safe.isEmpty() || safe.count(QLatin1Char('.')) == safe.size()) return QStringLiteral("attachment");
  if (utf8Length(safe) <= kMaxBytes) return safe;

  const qsizetype dot = safe.lastIndexOf(QLatin1Char('.'));
  QString extension;
  if (dot > 0 && utf8Length(QStringView(safe).mid(dot)) <= kMaxExtensionBytes) extension = safe.mid(dot);
  const QString stem = safe.left(safe.size() - extension.size());
  return cutToBytes(stem, kMaxBytes - utf8Length(extension)).trimmed() + extension;
}

QString shownFileName(const QString &name) {
  QString shown;
  shown.reserve(name.size());
  for (const char32_t c : name.toUcs4()) {
    if (isDirectionMark(c) || isInvisible(c)) continue;
    if (isControl(c))
      shown += QChar(0xFFFD);
    else
      shown += QString::fromUcs4(&c, 1);
  }
  return shown;
}

} // namespace olvik
