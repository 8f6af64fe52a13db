#pragma once

#include <QStringView>

namespace olvik {

// Domains of services that send account notifications (code hosting, team
// tools, social networks, state services, marketplaces, delivery, banks,
// travel…). A subdomain counts as its service: "mail.github.com" does,
// "notgithub.com" does not.
bool isServiceDomain(QStringView domain);

// The consumer mail services where an address belongs to a person, not to an
// organisation (Gmail, Mail.ru, Yandex, Rambler, iCloud, Outlook, Yahoo,
// Proton). Exact, lower-case comparison.
bool isFreeMailDomain(QStringView domain);

} // namespace olvik
