#pragma once

namespace olvik {

// A hold on the system's sleep: while it is held, the system waits (briefly)
// before it sleeps, so the work of a pause can end first. Without a service
// that grants it, both calls do nothing. UI thread.
class SleepInhibitor {
public:
  virtual ~SleepInhibitor() = default;
  // Asks for the hold unless it is held or asked for; returns at once.
  virtual void take() = 0;
  // Gives the hold back (or drops the request on its way); the system may sleep.
  virtual void release() = 0;
};

} // namespace olvik
