/*
 * Turns what the web view reports about a page into a height for the mail, and works out which
 * slice of a tall page the view covers. The script's raw result is filtered against the current
 * height; the accepted height then bounds the window and the scroll. No state is kept here, so the
 * caller holds the current height and window and passes them back in.
 */
#include "message_height.h"

#include <algorithm>
#include <cmath>

namespace olvik::MessageHeight {

QList<int> remeasureDelays() { return {300, 1000, 2500, 5000}; }

QString measuringScript() {
  // The zoom goes back to 1 first, or a repeated run would measure the page already shrunk. A 600
  // px view with an 800 px body gets zoom 0.75; a 602 px body is left alone.
  return QStringLiteral("(function () {"
                        "  var root = document.documentElement, body = document.body;"
                        "  if (!root || !body) return null;"
                        "  body.style.zoom = '1';"
                        "  var clientWidth = root.clientWidth, scrollWidth = body.scrollWidth;"
                        "  if (scrollWidth > clientWidth + 2) body.style.zoom = String(clientWidth / scrollWidth);"
                        "  return Math.ceil(root.scrollHeight);"
                        "})()");
}

std::optional<int> nextHeight(int current, const QVariant &measured) {
  const QMetaType::Type type = QMetaType::Type(measured.typeId());
  if (type != QMetaType::Double && type != QMetaType::Int && type != QMetaType::LongLong && type != QMetaType::UInt &&
      type != QMetaType::ULongLong)
    return std::nullopt;
  const double value = measured.toDouble();
  if (!std::isfinite(value)) return std::nullopt;
  // Clamping comes before the cast, as a double outside int's range cannot be converted. With
  // current 500, 501.2 becomes 502 and is dropped, while 502.3 becomes 503 and is taken.
  const int height = int(std::clamp(std::ceil(value), double(minimum), double(maximum)));
  if (std::abs(height - current) <= 2) return std::nullopt;
  return height;
}

PageWindow pageWindow(int documentHeight, double viewTop, double viewHeight, PageWindow current) {
  const int span = viewHeight > 0 ? int(std::min(double(documentHeight), std::ceil(3 * viewHeight))) : documentHeight;
  if (span >= documentHeight) return {0, documentHeight};
  const double margin = viewHeight / 2;
  // At the document's own top or bottom no margin is needed, since nothing lies beyond. For a
  // 10000 px document and a 1000 px viewport, a window at 3000 spans 3000 and stays while viewTop
  // is between 3500 and 4500.
  const bool coversAbove = current.top == 0 || current.top <= viewTop - margin;
  const bool coversBelow = current.top + span == documentHeight || current.top + span >= viewTop + viewHeight + margin;
  if (current.height == span && current.top >= 0 && current.top + span <= documentHeight && coversAbove && coversBelow)
    return current;
  // The early return above leaves span smaller than the document, so the upper bound is never
  // below 0.
  const int top = int(std::clamp(std::round(viewTop - viewHeight), 0.0, double(documentHeight - span)));
  return {top, span};
}

bool pageKept(int documentHeight, double viewTop, double viewHeight) {
  if (viewHeight <= 0) return true;
  // With a 5000 px document and a 1000 px viewport, the view is kept for viewTop between -2000 and
  // 6000, both ends excluded.
  return viewTop + viewHeight > -viewHeight && viewTop < documentHeight + viewHeight;
}

// The closing null makes the script's result null.
QString scrollingScript(int top) { return QStringLiteral("window.scrollTo(0, %1); null").arg(top); }

} // namespace olvik::MessageHeight
