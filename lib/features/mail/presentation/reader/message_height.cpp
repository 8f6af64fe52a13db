#include "message_height.h"

#include <algorithm>
#include <cmath>

namespace olvik::MessageHeight {

QList<int> remeasureDelays() { return {300, 1000, 2500, 5000}; }

QString measuringScript() {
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
  const int height = int(std::clamp(std::ceil(value), double(minimum), double(maximum)));
  if (std::abs(height - current) <= 2) return std::nullopt;
  return height;
}

} // namespace olvik::MessageHeight
