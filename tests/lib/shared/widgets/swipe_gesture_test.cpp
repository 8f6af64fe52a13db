/*
 * Drives a swipe row's gesture without any view. Drag deltas add up to a raw offset, resist()
 * turns that into the shown offset, and a raw offset past 80 on a side with an action arms the
 * gesture. Release then either springs the row back, firing at once if armed, or collapses the row
 * first and fires afterwards when the action dismisses.
 */
#include "shared/widgets/swipe_gesture.h"

#include "support/param_name.h"
#include "support/wait_until.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace olvik {
namespace {

TEST(SwipeGesture, resistFollowsToEightyThenAThirdAndStopsAt128) {
  // Beyond 80 the excess counts at 0.35: 200 shows 80 + 120 * 0.35 = 122. 217.15 would give
  // 128.0025, so it is the first row here to meet the cap.
  const std::pair<double, double> rows[] = {{0, 0},     {40, 40},      {80, 80},   {100, 87},    {-100, -87},
                                            {200, 122}, {217.15, 128}, {400, 128}, {-1000, -128}};
  for (const auto &[raw, shown] : rows) EXPECT_NEAR(SwipeGesture::resist(raw), shown, 1e-9) << raw;
}

struct DragCase {
  const char *name;
  bool hasStart, hasEnd, startDismisses, endDismisses;
  // Deltas, not positions: {50, 50, -40} takes the raw offset through 50, 100 and 60.
  std::vector<double> moves;
  double shownBeforeRelease;
  // Arming and disarming each play one, so going past 80 and back gives two.
  int haptics;              // signals played during the drag
  SwipeGesture::Side fired; // fires at release (None: nothing)
  bool collapses;
};

// Lets a failing case be reported by its name instead of a dump of the struct's bytes.
void PrintTo(const DragCase &c, std::ostream *os) { *os << c.name; }

class SwipeDrag : public ::testing::TestWithParam<DragCase> {};

TEST_P(SwipeDrag, behavesAsTheTableSays) {
  const DragCase &c = GetParam();
  SwipeGesture gesture;
  gesture.setActions(c.hasStart, c.hasEnd, c.startDismisses, c.endDismisses);
  QSignalSpy haptics(&gesture, &SwipeGesture::haptic);
  QSignalSpy fired(&gesture, &SwipeGesture::triggered);

  gesture.dragStarted();
  for (double dx : c.moves) gesture.dragUpdated(dx);
  EXPECT_NEAR(gesture.offset(), c.shownBeforeRelease, 1e-9);
  EXPECT_LE(std::abs(gesture.offset()), SwipeGesture::kMaxOffset);
  EXPECT_EQ(haptics.size(), c.haptics);
  gesture.dragEnded();
  EXPECT_EQ(gesture.armed(), c.collapses) << "a collapsing row keeps its armed colours";

  if (c.collapses) {
    // Has to come before the wait, which runs the event loop and lets the collapse finish.
    EXPECT_EQ(fired.size(), 0) << "a dismissing action fires only after the row collapsed";
    ASSERT_TRUE(fired.wait(2000));
    EXPECT_EQ(gesture.collapse(), 0);
  }
  if (c.fired == SwipeGesture::None) {
    EXPECT_EQ(fired.size(), 0);
  } else {
    ASSERT_EQ(fired.size(), 1);
    EXPECT_EQ(fired.at(0).at(0).value<SwipeGesture::Side>(), c.fired);
  }
  if (!c.collapses) {
    EXPECT_EQ(gesture.collapse(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return !gesture.settling(); }));
    EXPECT_EQ(gesture.offset(), 0) << "the row springs back";
  }
  // Checked after the spring back or collapse has ended, so a late signal would be counted as
  // well.
  EXPECT_EQ(haptics.size(), c.haptics) << "releasing plays no further signal";
}

// Crossing sides moves the raw offset from 100 to -100 in one step. It is never seen below the
// threshold, so no second signal plays, and the side at release decides what fires.
INSTANTIATE_TEST_SUITE_P(
    Table, SwipeDrag,
    ::testing::Values(
        DragCase{
            "rightWithoutStartDoesNotMove", false, true, false, false, {30, 60, 90}, 0, 0, SwipeGesture::None, false},
        DragCase{"leftWithoutEndDoesNotMove", true, false, false, false, {-50, -100}, 0, 0, SwipeGesture::None, false},
        DragCase{"shortSwipeDoesNotFire", true, true, false, false, {30, 40}, 70, 0, SwipeGesture::None, false},
        DragCase{"pastEightyAndBackEndsWithoutFiringAfterTwoSignals",
                 true,
                 true,
                 false,
                 false,
                 {50, 50, -40},
                 60,
                 2,
                 SwipeGesture::None,
                 false},
        DragCase{
            "armedStartFiresOnceAndSpringsBack", true, true, false, false, {60, 40}, 87, 1, SwipeGesture::Start, false},
        DragCase{"armedEndThatDismissesCollapsesThenFires",
                 true,
                 true,
                 false,
                 true,
                 {-60, -60},
                 -94,
                 1,
                 SwipeGesture::End,
                 true},
        DragCase{"farDragIsCappedAt128", true, true, false, false, {500, 500}, 128, 1, SwipeGesture::Start, false},
        DragCase{"crossingToTheOtherSideStaysArmed",
                 true,
                 true,
                 false,
                 false,
                 {100, -200},
                 -87,
                 1,
                 SwipeGesture::End,
                 false}),
    test::byRowName);

TEST(SwipeGesture, aDragDuringTheSpringBackContinuesFromTheShownOffset) {
  SwipeGesture gesture;
  gesture.setActions(true, true);
  gesture.dragStarted();
  gesture.dragUpdated(60);
  gesture.dragEnded();
  ASSERT_TRUE(gesture.settling());
  QSignalSpy offset(&gesture, &SwipeGesture::offsetChanged);
  // Waits for one animation step, to catch the row between 60 and 0.
  ASSERT_TRUE(offset.wait(1000));
  const double shown = gesture.offset();
  ASSERT_GT(shown, 0);
  ASSERT_LT(shown, 60);

  gesture.dragStarted();
  EXPECT_FALSE(gesture.settling());
  // The new drag takes over the shown offset as its raw one. Below 80 the two are equal, so a
  // delta of 5 moves the row by exactly 5.
  EXPECT_DOUBLE_EQ(gesture.rawOffset(), shown);
  gesture.dragUpdated(5);
  EXPECT_DOUBLE_EQ(gesture.offset(), shown + 5);
}

} // namespace
} // namespace olvik
