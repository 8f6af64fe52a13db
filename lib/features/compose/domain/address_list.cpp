/*
 * Turns free address text into contacts in a single pass, asking no more of an address than an
 * "@".
 */
#include "features/compose/domain/address_list.h"

#include <QRegularExpression>

namespace olvik {

QList<MailContact> parseAddressList(const std::optional<QString> &text) {
  QList<MailContact> contacts;
  if (!text) return contacts;
  static const QRegularExpression separators(QStringLiteral("[,;]"));
  static const QRegularExpression named(QStringLiteral("^(.*)<([^>]+)>\\z"),
                                        QRegularExpression::DotMatchesEverythingOption);
  for (const QString &rawPiece : text->split(separators)) {
    const QString piece = rawPiece.trimmed();
    QString address = piece;
    QString name;
    if (const auto match = named.match(piece); match.hasMatch()) {
      name = match.captured(1);
      address = match.captured(2);
    }
    address = address.trimmed().toLower();
    if (!address.contains(u'@')) continue;
    name = name.trimmed().remove(u'"');
    contacts.append(MailContact{address, name.isEmpty() ? std::nullopt : std::optional<QString>(name)});
  }
  return contacts;
}

} // namespace olvik
