/*
 * Reads light or dark from the application palette and passes it to Theme, once at the start and
 * again on palette changes. The application object must already exist.
 */
#include "core/theme/system_appearance.h"

#include "core/theme/theme.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace olvik {

namespace {

bool platformIsDark() { return QGuiApplication::palette().color(QPalette::Window).lightness() < 128; }

class PaletteWatcher : public QObject {
public:
  // Being the theme's child, the watcher is deleted with it, so m_theme does not dangle.
  explicit PaletteWatcher(Theme &theme) : QObject(&theme), m_theme(theme) {}

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::ApplicationPaletteChange) m_theme.setSystemDark(platformIsDark());
    return QObject::eventFilter(watched, event);
  }

private:
  Theme &m_theme;
};

} // namespace

void followSystemAppearance(Theme &theme) {
  // Zero duration makes the first switch immediate, so a dark desktop does not start with a fade
  // from light.
  theme.setAnimationDuration(0);
  theme.setSystemDark(platformIsDark());
  theme.setAnimationDuration(200);
  qApp->installEventFilter(new PaletteWatcher(theme));
}

} // namespace olvik
