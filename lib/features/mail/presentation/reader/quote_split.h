#pragma once

#include <QString>

namespace olvik {

// A plain-text body cut where the quoted part of a reply begins.
struct SplitText {
  QString main;
  QString quote; // empty when the text quotes nothing

  bool operator==(const SplitText &) const = default;
};

// Finds the first line that starts a quote (an attribution line ending in a
// word for "wrote" and a colon, two lines in a row beginning with ">", or a
// "-----…Original…" separator) and cuts the text there; the attribution line
// belongs to the quote. Pure; any thread.
SplitText splitQuote(const QString &text);

} // namespace olvik
