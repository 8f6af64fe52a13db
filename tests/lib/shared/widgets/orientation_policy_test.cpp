/*
 * Checks a size class decided by the shorter side, and a policy that applies itself again only
 * when a new size changes that class.
 */
#include "shared/widgets/orientation_policy.h"

#include <gtest/gtest.h>

namespace olvik {
namespace {

TEST(OrientationPolicy, largeMeansAShorterSideOfAtLeast600) {
  EXPECT_TRUE(OrientationPolicy::isLarge({1180, 780}));
  EXPECT_TRUE(OrientationPolicy::isLarge({600, 600}));
  EXPECT_FALSE(OrientationPolicy::isLarge({599.5, 2000}));
  EXPECT_FALSE(OrientationPolicy::isLarge({1200, 400}));
}

TEST(OrientationPolicy, appliesOncePerChangeOfClassNotOnEveryLayout) {
  OrientationPolicy policy;
  // The first size counts as a change. 900x599 drops below 600 (2), 500x600 stays small because of
  // its width, and 700x600 is large again (3).
  const std::pair<QSizeF, int> steps[] = {
      {{1180, 780}, 1}, {{1000, 700}, 1}, {{900, 650}, 1}, {{900, 599}, 2},
      {{500, 590}, 2},  {{500, 600}, 2},  {{700, 600}, 3}, {{700, 601}, 3},
  };
  for (const auto &[size, applied] : steps) {
    policy.setSize(size);
    EXPECT_EQ(policy.appliedCount(), applied) << size.width() << "x" << size.height();
  }
}

} // namespace
} // namespace olvik
