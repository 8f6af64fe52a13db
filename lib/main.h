#pragma once

class QQuickView;

namespace olvik {

// Start-up of the application: opens the preferences store and the mail
// database, then runs the root view inside the window the host gives it.
// Runs on the UI thread; returns once the root view is set (or throws with a
// Russian message when a resource cannot be opened).
void startApplication(QQuickView &window);

} // namespace olvik
