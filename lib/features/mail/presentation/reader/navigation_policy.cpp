/*
 * Sorts a navigation into load, leave or ignore by testing the view's own document first and then
 * letting through only clicked main-frame links of known schemes.
 */
#include "navigation_policy.h"

namespace olvik {

NavigationDecision decideNavigation(const NavigationRequestFacts &request) {
  if (!request.url.isValid()) return NavigationDecision::ignore;
  if (!request.newWindow && request.mainFrame && !request.document.isEmpty() && request.url == request.document)
    return NavigationDecision::load;
  if (!request.userClicked || !request.mainFrame || request.formSubmission) return NavigationDecision::ignore;
  const QString scheme = request.url.scheme();
  // A web link without a host, such as "https:page", has nowhere to go.
  if (scheme == u"http" || scheme == u"https")
    return request.url.host().isEmpty() ? NavigationDecision::ignore : NavigationDecision::leave;
  if (scheme == u"mailto") return NavigationDecision::leave;
  return NavigationDecision::ignore;
}

} // namespace olvik
