#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

namespace olvik {

// How the mail's web view takes the height of its document.
namespace MessageHeight {

// Logical pixels before the first good measurement.
inline constexpr int initial = 120;
inline constexpr int minimum = 80;
inline constexpr int maximum = 40000;

// When the document is measured again after it finished loading, in ms, so
// that late images and fonts count.
QList<int> remeasureDelays();

// The measuring script, run in an isolated world (never the page's own): it
// resets the body's zoom, zooms a page wider than the view down to its width
// (by more than 2 px), and gives the document's height rounded up.
QString measuringScript();

// The height to take from a measurement, or none to keep `current`: a result
// that is no finite number is dropped, a number is clamped to 80 … 40000, and
// a change of 2 px or less is no change.
std::optional<int> nextHeight(int current, const QVariant &measured);

} // namespace MessageHeight

} // namespace olvik
