#pragma once

#include "classification/mail_category.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>

namespace olvik {

// The three colours of one mail category.
struct CategoryColors {
  Q_GADGET
  Q_PROPERTY(QColor accent MEMBER accent)
  Q_PROPERTY(QColor container MEMBER container)
  Q_PROPERTY(QColor onContainer MEMBER onContainer)

public:
  QColor accent;      // icon and badge colour
  QColor container;   // chip or card background
  QColor onContainer; // text and arrow on that background

  CategoryColors lerp(const CategoryColors &other, double t) const;
  bool operator==(const CategoryColors &) const = default;
};

// One pair of the avatar palette.
struct AvatarColors {
  Q_GADGET
  Q_PROPERTY(QColor background MEMBER background)
  Q_PROPERTY(QColor foreground MEMBER foreground)

public:
  QColor background;
  QColor foreground;

  AvatarColors lerp(const AvatarColors &other, double t) const;
  bool operator==(const AvatarColors &) const = default;
};

// One drop shadow of a box, in logical pixels.
struct BoxShadow {
  Q_GADGET
  Q_PROPERTY(QColor color MEMBER color)
  Q_PROPERTY(double offsetX MEMBER offsetX)
  Q_PROPERTY(double offsetY MEMBER offsetY)
  Q_PROPERTY(double blur MEMBER blur)
  Q_PROPERTY(double spread MEMBER spread)

public:
  QColor color;
  double offsetX = 0;
  double offsetY = 0;
  double blur = 0;
  double spread = 0;

  // Offset, blur and spread scaled by `factor`, the colour kept: how a shadow
  // that has no partner in the other list grows in or fades out.
  BoxShadow scaled(double factor) const;
  bool operator==(const BoxShadow &) const = default;
};

// Pairwise interpolation of two shadow lists; the longer list's extra shadows
// shrink away (or grow in) so a list interpolated with an empty one fades out.
QList<BoxShadow> lerpShadows(const QList<BoxShadow> &from, const QList<BoxShadow> &to, double t);

// The design tokens that the colour scheme does not carry: muted texts, the
// category colours, the avatar palette, solids, the gradient and the shadows.
// Immutable values of the light and the dark theme; QML reads them as `Theme.selko`.
struct SelkoTokens {
  Q_GADGET
  Q_PROPERTY(QColor textMuted MEMBER textMuted)
  Q_PROPERTY(QColor textFaint MEMBER textFaint)
  Q_PROPERTY(QColor link MEMBER link)
  Q_PROPERTY(QColor inputBorder MEMBER inputBorder)
  Q_PROPERTY(QColor focusBorder MEMBER focusBorder)
  Q_PROPERTY(QColor success MEMBER success)
  Q_PROPERTY(QColor warning MEMBER warning)
  Q_PROPERTY(QColor ink MEMBER ink)
  Q_PROPERTY(olvik::CategoryColors important MEMBER important)
  Q_PROPERTY(olvik::CategoryColors codes MEMBER codes)
  Q_PROPERTY(olvik::CategoryColors notifications MEMBER notifications)
  Q_PROPERTY(olvik::CategoryColors newsletters MEMBER newsletters)
  Q_PROPERTY(olvik::CategoryColors spam MEMBER spam)
  Q_PROPERTY(QColor paper MEMBER paper)
  Q_PROPERTY(QColor paperBorder MEMBER paperBorder)
  Q_PROPERTY(QColor brand MEMBER brand)
  Q_PROPERTY(QColor positive MEMBER positive)
  Q_PROPERTY(QColor danger MEMBER danger)
  Q_PROPERTY(QList<QColor> gradient MEMBER gradient)
  Q_PROPERTY(QList<olvik::BoxShadow> cardShadow MEMBER cardShadow)
  Q_PROPERTY(QList<olvik::BoxShadow> barShadow MEMBER barShadow)
  Q_PROPERTY(QList<olvik::BoxShadow> softShadow MEMBER softShadow)

public:
  QColor textMuted, textFaint, link, inputBorder, focusBorder, success, warning, ink;
  CategoryColors important, codes, notifications, newsletters, spam;
  QList<AvatarColors> avatars;
  QColor paper, paperBorder, brand, positive, danger;
  QList<QColor> gradient;
  QList<BoxShadow> cardShadow, barShadow, softShadow;

  static SelkoTokens light();
  static SelkoTokens dark();

  // The palette pair of a key (an e-mail address, or a provider's wire id): the
  // same key gives the same pair in both themes, whatever its letter case.
  AvatarColors avatarFor(const QString &key) const;
  static int avatarIndex(const QString &key, qsizetype paletteSize);

  CategoryColors category(MailCategory category) const;

  // Every colour interpolated at t, member by member, the palette pair by pair
  // over this set's indexes, the shadows with `lerpShadows`.
  SelkoTokens lerp(const SelkoTokens &other, double t) const;

  bool operator==(const SelkoTokens &) const = default;
};

} // namespace olvik

Q_DECLARE_METATYPE(olvik::CategoryColors)
Q_DECLARE_METATYPE(olvik::AvatarColors)
Q_DECLARE_METATYPE(olvik::BoxShadow)
