#pragma once

#include <QQuickView>

// The single main window of the host: content 1180 × 780, at least 400 × 600,
// titled "Olvik", centred on the primary screen. Closing it ends the program.
class MainWindow : public QQuickView {
public:
  MainWindow();
};
