#pragma once

#include <QMetaType>
#include <QString>

namespace olvik {

// The small values the inbox screen reads, each a plain value QML reads by
// property name.

// One tab: its category ("" for "Все"), label, whether it is selected and its
// unread pill ("" for none).
struct InboxTab {
  Q_GADGET
  Q_PROPERTY(QString category MEMBER category)
  Q_PROPERTY(QString label MEMBER label)
  Q_PROPERTY(bool selected MEMBER selected)
  Q_PROPERTY(QString pill MEMBER pill)

public:
  QString category;
  QString label;
  bool selected = false;
  QString pill;
  bool operator==(const InboxTab &) const = default;
};

// An account of the filter menu; the empty one (id "") is no filter.
struct InboxAccount {
  Q_GADGET
  Q_PROPERTY(QString id MEMBER id)
  Q_PROPERTY(QString email MEMBER email)
  Q_PROPERTY(QString senderName MEMBER senderName)

public:
  QString id;
  QString email;
  QString senderName;
  bool operator==(const InboxAccount &) const = default;
};

// The banner of an account whose last synchronisation failed; `signIn` when
// the login was refused and a new sign-in is offered.
struct InboxProblem {
  Q_GADGET
  Q_PROPERTY(QString accountId MEMBER accountId)
  Q_PROPERTY(QString email MEMBER email)
  Q_PROPERTY(QString provider MEMBER provider)
  Q_PROPERTY(QString text MEMBER text)
  Q_PROPERTY(bool signIn MEMBER signIn)

public:
  QString accountId;
  QString email;
  QString provider;
  QString text;
  bool signIn = false;
  bool operator==(const InboxProblem &) const = default;
};

// A chip of the empty tab: another tab that holds mail, with its count.
struct InboxChip {
  Q_GADGET
  Q_PROPERTY(QString category MEMBER category)
  Q_PROPERTY(QString text MEMBER text)

public:
  QString category;
  QString text;
  bool operator==(const InboxChip &) const = default;
};

} // namespace olvik
