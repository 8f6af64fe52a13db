#pragma once

#include <QRasterWindow>

// The small window shown when the application cannot start (its preferences or
// its database cannot be read): under a heading, the text it is given, which
// names the file, says why in Russian and what the user can do. Closing it
// ends the program, which then exits with a non-zero status.
class StartupFailureWindow : public QRasterWindow {
public:
  explicit StartupFailureWindow(QString text);

  // The window's picture at its current size (for the review grabs).
  QImage render() const;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  void paintOn(QPainter &painter) const;

  QString m_text;
};
