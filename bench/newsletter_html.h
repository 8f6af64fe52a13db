/*
 * Builds a mail body of a chosen length by appending to one string: a fixed head with 120
 * generated style rules, an opening that leaves several tables open, article rows until the length
 * is reached, then a footer that closes those tables. The variation comes from one seeded
 * generator shared by the small helpers, so the order of draws is part of the result: adding or
 * moving one changes the text after it. Length is counted in QString characters, so the same text
 * in UTF-8 takes more bytes because of its Cyrillic letters.
 */
#pragma once

// Deterministic newsletter HTML as the big senders write it: a doctype, a head
// with meta tags and a long style sheet, a hidden pre-header, Outlook
// conditional comments, nested layout tables with inline styles, tracked
// links, images, entities, and a footer with the unsubscribe link. Articles
// repeat until the document reaches the size asked for.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <random>

namespace olvik::bench {

inline QString newsletterHtml(qsizetype targetChars, unsigned seed = 20261217) {
  // The standard fixes the numbers this engine yields for a seed, but not how
  // uniform_int_distribution maps them to a range. The same seed therefore gives the same text
  // with one standard library, though not necessarily with another.
  std::mt19937 random(seed);
  const auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  // The word list is split once, on the first call, and reused by later calls.
  static const QStringList words =
      QString::fromUtf8("скидка распродажа новинка коллекция доставка бесплатно только сегодня выгода подарок клиент "
                        "заказ магазин бренд сезон весна лето осень зима куртка платье кроссовки рюкзак часы смартфон "
                        "sale new arrivals limited offer free shipping members exclusive discount weekend deal style")
          .split(u' ');
  // `count` must be at least 1, because the first letter is raised without checking for an empty
  // string; the calls below ask for two words or more. The upper bound of `pick` is inclusive,
  // hence the size minus one.
  const auto sentence = [&](int count) {
    QStringList out;
    for (int i = 0; i < count; ++i) out << words[pick(0, int(words.size()) - 1)];
    QString text = out.join(u' ');
    text[0] = text[0].toUpper();
    return text;
  };
  // The ampersands are written as entities because the address goes straight into an href
  // attribute. The three numbers differ from link to link, so the addresses are rarely equal.
  const auto link = [&] {
    return QStringLiteral(
               "https://click.mailer.example/ls/click?upn=%1-2FeZ8xQ-2BvT3kq9-2BdLzW-3D-3D_%2&amp;utm_source=email"
               "&amp;utm_medium=newsletter&amp;utm_campaign=spring%3")
        .arg(pick(100000, 999999))
        .arg(pick(100000, 999999))
        .arg(pick(1, 99));
  };

  QString html;
  // The extra 4,096 characters leave room for the overshoot: the last article may start just below
  // the target, and the footer comes after it.
  html.reserve(targetChars + 4096);
  html += QStringLiteral(
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
      "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\r\n"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:v=\"urn:schemas-microsoft-com:vml\">\r\n<head>\r\n"
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\r\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\r\n"
      "<title>Весенняя распродажа</title>\r\n"
      "<!--[if mso]><xml><o:OfficeDocumentSettings><o:PixelsPerInch>96</o:PixelsPerInch>"
      "</o:OfficeDocumentSettings></xml><![endif]-->\r\n<style type=\"text/css\">\r\n");
  // The first arg fills all three %1 markers, so rule 8 gives .c8, .m-8 and .c8 again, with col-1
  // from 8 % 7. Colours start at 0x100000 so that the hexadecimal form has six digits without
  // padding.
  for (int rule = 0; rule < 120; ++rule)
    html += QStringLiteral(".c%1 td.col-%2 > a:hover, .m-%1 { color: #%3; font: %4px/1.4 Arial, sans-serif; "
                           "padding: 0 %5px; }\r\n@media only screen and (max-width: 600px) { .c%1 { width: 100% "
                           "!important; } }\r\n")
                .arg(rule)
                .arg(rule % 7)
                .arg(pick(0x100000, 0xFFFFFF), 0, 16)
                .arg(pick(12, 18))
                .arg(pick(4, 24));
  // The outer table, the conditional table and the 600-pixel table opened here stay open; articles
  // are added as rows of the innermost one, and the footer must close them in reverse order.
  html += QStringLiteral(
      "</style>\r\n</head>\r\n<body style=\"margin:0;padding:0;background:#f4f4f4\">\r\n"
      "<div style=\"display:none;max-height:0;overflow:hidden;mso-hide:all\">"
      "Только до воскресенья: скидки до 50% на всё&nbsp;&zwnj;&nbsp;&zwnj;&nbsp;&zwnj;</div>\r\n"
      "<table role=\"presentation\" width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\">"
      "<tr><td align=\"center\">\r\n<!--[if (gte mso 9)|(IE)]><table width=\"600\"><tr><td><![endif]-->\r\n"
      "<table class=\"c1\" width=\"600\" style=\"max-width:600px\"><tr><td style=\"padding:24px\">"
      "<a href=\"");
  html += link();
  html += QStringLiteral("\"><img src=\"https://img.mailer.example/logo.png\" width=\"160\" alt=\"Магазин\" "
                         "style=\"display:block;border:0\"></a></td></tr>\r\n");
  int article = 0;
  // The size is tested before an article is added, so the result ends somewhat above the target.
  // The 120 rules alone take over 21,000 characters: a target of 20 * 1024 gets no articles at
  // all, just the head, the logo row and the footer.
  while (html.size() < targetChars) {
    ++article;
    // Article numbers start at 1 and wrap at 120, so the class is one the style sheet defines:
    // article 119 uses c119 and article 120 uses c0.
    html += QStringLiteral("<tr><td class=\"c%1\" style=\"padding:16px 24px;font-family:Arial,sans-serif;"
                           "font-size:16px;line-height:24px;color:#333333\">\r\n"
                           "<table width=\"100%\"><tr><td width=\"50%\" valign=\"top\"><a href=\"")
                .arg(article % 120);
    html += link();
    // The markers are filled in three stages: %1 with the article number, %2 to %5 with four
    // sentences in one call, then %6 and %7 with the prices. C++ does not fix the order in which
    // the arguments of that one call are evaluated, so which sentence draws first is up to the
    // compiler.
    html +=
        QStringLiteral("\"><img src=\"https://img.mailer.example/p/%1.jpg\" width=\"260\" height=\"260\" "
                       "alt=\"%2\" style=\"display:block;width:100%;height:auto\"></a></td>\r\n"
                       "<td width=\"50%\" valign=\"top\" style=\"padding-left:12px\"><h2 style=\"margin:0 0 8px;"
                       "font-size:20px\">%3</h2><p style=\"margin:0 0 12px\">%4&nbsp;&mdash; %5.</p>\r\n"
                       "<p style=\"margin:0\"><span style=\"text-decoration:line-through;color:#999\">%6&nbsp;&#8381;"
                       "</span>&nbsp;<b>%7&nbsp;&#8381;</b></p><br>\r\n<a href=\"")
            .arg(article)
            .arg(sentence(2), sentence(pick(2, 5)), sentence(pick(8, 16)), sentence(pick(4, 10)))
            .arg(pick(2000, 20000))
            .arg(pick(900, 9000));
    html += link();
    html += QStringLiteral("\" style=\"display:inline-block;padding:10px 20px;background:#e63946;color:#fff;"
                           "border-radius:4px;text-decoration:none\">Купить&nbsp;&raquo;</a></td></tr></table>\r\n"
                           "</td></tr>\r\n");
    if (article % 5 == 0)
      html +=
          QStringLiteral("<!--[if mso]><tr><td height=\"24\" style=\"font-size:0\">&nbsp;</td></tr><![endif]-->\r\n");
  }
  // The footer is one more row of the inner table, and its closing tags mirror the opening block,
  // including the conditional table; a change to one needs the same change in the other.
  html += QStringLiteral("<tr><td style=\"padding:24px;font-size:12px;color:#999999\">Вы получили это письмо, потому "
                         "что подписались на новости магазина.<br><a href=\"");
  html += link();
  html += QStringLiteral("\">Отписаться</a> &middot; <a href=\"");
  html += link();
  html += QStringLiteral("\">Веб-версия</a><br>&copy; 2026 Магазин</td></tr>\r\n</table>\r\n"
                         "<!--[if (gte mso 9)|(IE)]></td></tr></table><![endif]-->\r\n</td></tr></table>\r\n"
                         "</body>\r\n</html>\r\n");
  return html;
}

} // namespace olvik::bench
