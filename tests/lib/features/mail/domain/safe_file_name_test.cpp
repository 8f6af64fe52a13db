#include "features/mail/domain/safe_file_name.h"

#include <gtest/gtest.h>

namespace olvik {
namespace {

struct Case {
  QString name;
  QString expected;
};

TEST(SafeFileName, replacesWhatFileSystemsRefuseAndWhatMisleads) {
  const Case cases[] = {
      {QStringLiteral("a/b:c?.pdf"), QStringLiteral("a_b_c_.pdf")},
      {QStringLiteral("..\\..\\etc\\passwd"), QStringLiteral(".._.._etc_passwd")},
      {QStringLiteral("x*y\"z<w>v|u.txt"), QStringLiteral("x_y_z_w_v_u.txt")},
      {QStringLiteral("tab\there\x01.doc"), QStringLiteral("tab_here_.doc")},
      {QStringLiteral("  отчёт.pdf \n"), QStringLiteral("отчёт.pdf _")},
      {QString::fromUtf8("invoice\u202Efdp.exe"), QStringLiteral("invoice_fdp.exe")},
      {QString::fromUtf8("a\u2066b\u200Fc"), QStringLiteral("a_b_c")},
      {QString::fromUtf8("del\u007F\u0085.bin"), QStringLiteral("del__.bin")},
      {QString::fromUtf8("pay\u200Bment\uFEFF.exe"), QStringLiteral("pay_ment_.exe")},
      {QString(), QStringLiteral("attachment")},
      {QStringLiteral("   "), QStringLiteral("attachment")},
      {QStringLiteral("."), QStringLiteral("attachment")},
      {QStringLiteral(".."), QStringLiteral("attachment")},
      {QStringLiteral(" ... "), QStringLiteral("attachment")},
      {QStringLiteral(".bashrc"), QStringLiteral(".bashrc")},
  };
  for (const Case &c : cases) EXPECT_EQ(safeFileName(c.name), c.expected) << c.name.toStdString();
}

TEST(SafeFileName, cutsLongNamesTo255BytesKeepingTheExtension) {
  const QString cyrillic = QString(300, QChar(0x0436)) + QStringLiteral(".pdf"); // 2 bytes a letter
  const QString safe = safeFileName(cyrillic);
  EXPECT_LE(safe.toUtf8().size(), 255);
  EXPECT_TRUE(safe.endsWith(QStringLiteral(".pdf")));
  EXPECT_EQ(safe.size(), 125 + 4);

  // Letters beyond the basic plane are never split into half a pair.
  QString emoji;
  for (int i = 0; i < 100; ++i) emoji += QString::fromUcs4(U"\U0001F600", 1);
  const QString cut = safeFileName(emoji + QStringLiteral(".png"));
  EXPECT_LE(cut.toUtf8().size(), 255);
  EXPECT_TRUE(cut.endsWith(QStringLiteral(".png")));
  EXPECT_EQ(QString::fromUtf8(cut.toUtf8()), cut);
  EXPECT_EQ((cut.size() - 4) % 2, 0);

  const QString exact = QString(251, QLatin1Char('a')) + QStringLiteral(".txt");
  EXPECT_EQ(safeFileName(exact), exact);
}

TEST(ShownFileName, dropsMarksThatReorderOrHideAndShowsControlsKeepingTheRest) {
  const Case cases[] = {
      // Read as "invoicehs.pdf" when the override is drawn.
      {QString::fromUtf8("invoice\u202Efdp.sh"), QStringLiteral("invoicefdp.sh")},
      {QString::fromUtf8("\u202Bотчёт\u202C.pdf"), QStringLiteral("отчёт.pdf")},
      {QString::fromUtf8("a\u2066b\u2069\u200Ec\u200F\u061C.txt"), QStringLiteral("abc.txt")},
      {QString::fromUtf8("photo\u200B.jpg\u2060.exe"), QStringLiteral("photo.jpg.exe")},
      {QString::fromUtf8("soft\u00ADhy\uFEFF.doc"), QStringLiteral("softhy.doc")},
      {QStringLiteral("line\nbreak\t.txt"), QString::fromUtf8("line\uFFFDbreak\uFFFD.txt")},
      {QString::fromUtf8("del\u007F\u0085.bin"), QString::fromUtf8("del\uFFFD\uFFFD.bin")},
      // Right-to-left letters themselves are a name, not a trick.
      {QString::fromUtf8("\u05E9\u05DC\u05D5\u05DD.pdf"), QString::fromUtf8("\u05E9\u05DC\u05D5\u05DD.pdf")},
      {QStringLiteral("a/b:c?.pdf"), QStringLiteral("a/b:c?.pdf")},
      {QStringLiteral("  spaced  .txt "), QStringLiteral("  spaced  .txt ")},
      {QString(), QString()},
  };
  for (const Case &c : cases) EXPECT_EQ(shownFileName(c.name), c.expected) << c.name.toStdString();
}

} // namespace
} // namespace olvik
