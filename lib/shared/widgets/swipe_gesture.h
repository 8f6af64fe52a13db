#pragma once

#include <QObject>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

namespace olvik {

// The gesture of a `SwipeActionRow`: a horizontal drag that reveals the action
// of the side it moves to and fires it when released past 80 px. The row
// follows the finger one to one up to 80 px, then at a third of the speed, and
// never moves more than 128 px. A released row springs back over 240 ms, or,
// when its action dismisses the row, collapses to no height first and fires
// afterwards (the list then drops it). The view only draws `offset`, `armed`
// and `collapse`. UI thread; lives as long as its row.
class SwipeGesture : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool hasStart MEMBER m_hasStart NOTIFY actionsChanged)
  Q_PROPERTY(bool hasEnd MEMBER m_hasEnd NOTIFY actionsChanged)
  Q_PROPERTY(bool startDismisses MEMBER m_startDismisses NOTIFY actionsChanged)
  Q_PROPERTY(bool endDismisses MEMBER m_endDismisses NOTIFY actionsChanged)
  Q_PROPERTY(double offset READ offset NOTIFY offsetChanged)
  Q_PROPERTY(bool armed READ armed NOTIFY armedChanged)
  Q_PROPERTY(double collapse READ collapse NOTIFY collapseChanged)

public:
  enum Side { None = 0, Start = 1, End = -1 };
  Q_ENUM(Side)
  enum Haptic { MediumImpact, SelectionClick };
  Q_ENUM(Haptic)

  static constexpr double kArmDistance = 80;
  static constexpr double kMaxOffset = 128;
  static constexpr int kAnimationMs = 240;

  explicit SwipeGesture(QObject *parent = nullptr);

  // The resisted offset for a raw drag distance.
  static double resist(double x);

  void setActions(bool hasStart, bool hasEnd, bool startDismisses = false, bool endDismisses = false);

  Q_INVOKABLE void dragStarted();
  Q_INVOKABLE void dragUpdated(double dx);
  Q_INVOKABLE void dragEnded();

  double offset() const { return m_offset; }
  double rawOffset() const { return m_raw; }
  bool armed() const { return m_armed; }
  // 1 is the full height, 0 fully collapsed.
  double collapse() const { return m_collapse; }
  bool settling() const { return m_settle.state() == QAbstractAnimation::Running; }

Q_SIGNALS:
  void actionsChanged();
  void offsetChanged();
  void armedChanged();
  void collapseChanged();
  // Play a haptic signal (a medium impact on arming, a selection click on disarming).
  void haptic(olvik::SwipeGesture::Haptic kind);
  // The action of `side` fires: call its onTrigger.
  void triggered(olvik::SwipeGesture::Side side);

private:
  void setOffset(double offset);
  void setArmed(bool armed);

  bool m_hasStart = false;
  bool m_hasEnd = false;
  bool m_startDismisses = false;
  bool m_endDismisses = false;
  double m_raw = 0;
  double m_offset = 0;
  bool m_armed = false;
  double m_collapse = 1;
  Side m_collapsing = None;
  QVariantAnimation m_settle;
  QVariantAnimation m_collapseAnimation;
};

} // namespace olvik
