#pragma once

#include "core/theme/selko_color_scheme.h"
#include "core/theme/selko_tokens.h"

namespace olvik {

// One complete Selko theme: the colour scheme and the tokens that go with it.
// `light()` and `dark()` are the two themes of the application.
struct SelkoTheme {
  SelkoColorScheme colors;
  SelkoTokens tokens;

  static SelkoTheme light() { return {SelkoColorScheme::light(), SelkoTokens::light()}; }
  static SelkoTheme dark() { return {SelkoColorScheme::dark(), SelkoTokens::dark()}; }

  SelkoTheme lerp(const SelkoTheme &other, double t) const {
    return {colors.lerp(other.colors, t), tokens.lerp(other.tokens, t)};
  }
  bool operator==(const SelkoTheme &) const = default;
};

} // namespace olvik
