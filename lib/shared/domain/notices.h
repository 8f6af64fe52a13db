#pragma once

#include <QString>

namespace olvik {

// A short text for the user in place of whatever the snack bar shows. The
// snack-bar host implements it; tests record the texts.
class Notices {
public:
  virtual ~Notices() = default;
  virtual void say(const QString &text) = 0;
};

} // namespace olvik
