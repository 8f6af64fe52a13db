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

// The part of the document the web view covers, in the document's pixels
// (which are also the mail's own coordinates): the view's memory grows with
// its area, so a tall mail gets a view a few screens tall, placed where the
// reader's viewport is, with the document scrolled inside it.
struct PageWindow {
  int top = 0;
  int height = 0;
  bool operator==(const PageWindow &) const = default;
};

// The window for a document `documentHeight` tall when the reader's viewport
// is `viewHeight` tall and starts `viewTop` below the mail's top (negative
// above it), given the window `current`. A document up to three viewports
// tall is covered whole; a taller one by three viewports, the visible one in
// the middle, and the window stays put until the viewport comes within half a
// viewport of one of its ends, so scrolling moves the page seldom. Without a
// viewport (`viewHeight` 0: no reader around the mail) the whole document.
PageWindow pageWindow(int documentHeight, double viewTop, double viewHeight, PageWindow current);

// Whether the web view is kept at all: while the viewport shows the mail or
// is within one viewport of it. Always without a viewport.
bool pageKept(int documentHeight, double viewTop, double viewHeight);

// The script, run in an isolated world, that scrolls the document to `top`.
QString scrollingScript(int top);

} // namespace MessageHeight

} // namespace olvik
