#pragma once

#include "core/channels/method_channel.h"

#include <QQuickView>

// The single main window of the host: content 1180 × 780, at least 400 × 600,
// titled "Olvik", centred on the primary screen. Closing it ends the program.
class MainWindow : public QQuickView {
public:
  static constexpr auto kWindowChannel = "ru.nurel.olvik/window";

  MainWindow();

  // Offers the window channel on the host's end: "setContentSize" with the
  // numbers "width" and "height" resizes and centres the window (nothing once
  // the window is gone); any other call is not implemented. The handler does
  // not keep the window alive.
  void attachChannel(olvik::MethodMessenger::Endpoint &host);
  // Brings the window to the front, as a second launch asks.
  void raiseToFront();

private:
  void centre();
};
