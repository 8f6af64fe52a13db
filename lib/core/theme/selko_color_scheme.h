#pragma once

#include <QColor>
#include <QObject>

namespace olvik {

// The Material 3 colour roles of one Selko theme (light or dark). A plain value;
// QML reads it as `Theme.colors` (read-only there: the theme property holding it has no setter).
struct SelkoColorScheme {
  Q_GADGET
  Q_PROPERTY(QColor primary MEMBER primary)
  Q_PROPERTY(QColor onPrimary MEMBER onPrimary)
  Q_PROPERTY(QColor primaryContainer MEMBER primaryContainer)
  Q_PROPERTY(QColor onPrimaryContainer MEMBER onPrimaryContainer)
  Q_PROPERTY(QColor secondary MEMBER secondary)
  Q_PROPERTY(QColor onSecondary MEMBER onSecondary)
  Q_PROPERTY(QColor secondaryContainer MEMBER secondaryContainer)
  Q_PROPERTY(QColor onSecondaryContainer MEMBER onSecondaryContainer)
  Q_PROPERTY(QColor tertiary MEMBER tertiary)
  Q_PROPERTY(QColor onTertiary MEMBER onTertiary)
  Q_PROPERTY(QColor tertiaryContainer MEMBER tertiaryContainer)
  Q_PROPERTY(QColor onTertiaryContainer MEMBER onTertiaryContainer)
  Q_PROPERTY(QColor error MEMBER error)
  Q_PROPERTY(QColor onError MEMBER onError)
  Q_PROPERTY(QColor errorContainer MEMBER errorContainer)
  Q_PROPERTY(QColor onErrorContainer MEMBER onErrorContainer)
  Q_PROPERTY(QColor surface MEMBER surface)
  Q_PROPERTY(QColor onSurface MEMBER onSurface)
  Q_PROPERTY(QColor surfaceContainerLowest MEMBER surfaceContainerLowest)
  Q_PROPERTY(QColor surfaceContainerLow MEMBER surfaceContainerLow)
  Q_PROPERTY(QColor surfaceContainer MEMBER surfaceContainer)
  Q_PROPERTY(QColor surfaceContainerHigh MEMBER surfaceContainerHigh)
  Q_PROPERTY(QColor surfaceContainerHighest MEMBER surfaceContainerHighest)
  Q_PROPERTY(QColor onSurfaceVariant MEMBER onSurfaceVariant)
  Q_PROPERTY(QColor outline MEMBER outline)
  Q_PROPERTY(QColor outlineVariant MEMBER outlineVariant)
  Q_PROPERTY(QColor shadow MEMBER shadow)
  Q_PROPERTY(QColor scrim MEMBER scrim)
  Q_PROPERTY(QColor inverseSurface MEMBER inverseSurface)
  Q_PROPERTY(QColor onInverseSurface MEMBER onInverseSurface)
  Q_PROPERTY(QColor inversePrimary MEMBER inversePrimary)

public:
  QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
  QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
  QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
  QColor error, onError, errorContainer, onErrorContainer;
  QColor surface, onSurface;
  QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh, surfaceContainerHighest;
  QColor onSurfaceVariant, outline, outlineVariant, shadow, scrim;
  QColor inverseSurface, onInverseSurface, inversePrimary;

  static SelkoColorScheme light();
  static SelkoColorScheme dark();

  // Every role interpolated linearly at t (0 gives this scheme, 1 gives `other`).
  SelkoColorScheme lerp(const SelkoColorScheme &other, double t) const;

  bool operator==(const SelkoColorScheme &) const = default;
};

// Linear interpolation of two colours in RGBA, the way theme animations blend.
QColor lerpColor(const QColor &a, const QColor &b, double t);

} // namespace olvik
