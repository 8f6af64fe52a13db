#include "main_window.h"

MainWindow::MainWindow() {
  resize(1180, 780);
  setMinimumSize(QSize(400, 600));
  setTitle(QStringLiteral("Olvik"));
}
