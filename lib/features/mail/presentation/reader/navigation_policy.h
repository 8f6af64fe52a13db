#pragma once

#include <QUrl>

namespace olvik {

// What the mail's web view does with a navigation it is asked about.
enum class NavigationDecision {
  load,   // our own document, loading in the view
  leave,  // a link the user followed: refused here, handed to the reader
  ignore, // anything else: refused, nothing happens
};

struct NavigationRequestFacts {
  QUrl url;
  QUrl document; // the document the view was told to load
  bool mainFrame = true;
  bool userClicked = false; // a link click (or a new-window request the user started)
  bool newWindow = false;
  bool formSubmission = false;
};

// Only the view's own document loads inside it, in the main frame and never as
// a new window. A user's click on an http, https or mailto link leaves the view;
// every other scheme (file, data, javascript, custom handlers…), every
// navigation not started by a click, every form submission (a mail's form
// would send what the user typed to the sender) and every sub-frame is
// ignored. Pure.
NavigationDecision decideNavigation(const NavigationRequestFacts &request);

} // namespace olvik
