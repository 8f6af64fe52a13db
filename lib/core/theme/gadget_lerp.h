#pragma once

#include "core/theme/selko_color_scheme.h"

#include <QMetaProperty>

namespace olvik {

// Interpolates every QColor property of a gadget value (the colour roles and
// tokens are gadgets, so a new role can never be forgotten in an animation).
// Properties of other types keep the value of `from`.
template <typename Gadget>
Gadget lerpColorMembers(const Gadget &from, const Gadget &to, double t) {
  Gadget result = from;
  const QMetaObject &meta = Gadget::staticMetaObject;
  for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
    const QMetaProperty property = meta.property(i);
    if (property.metaType() != QMetaType::fromType<QColor>()) continue;
    const QColor a = property.readOnGadget(&from).template value<QColor>();
    const QColor b = property.readOnGadget(&to).template value<QColor>();
    property.writeOnGadget(&result, lerpColor(a, b, t));
  }
  return result;
}

} // namespace olvik
