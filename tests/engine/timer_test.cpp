/*
 * Checks when scheduled callbacks fire, when they are dropped, and in what order. The fixture owns
 * an engine with timers installed, and its tests register callbacks against an owner object or
 * component. Most tests then run headless frames of 1/60 second and compare the recorded frame
 * numbers with hand-computed ones, so a 1 second timer is due at frame 60. The progress test steps
 * the scheduler directly in quarter seconds instead, which gives exact fractions.
 */
#include "engine/timer/timer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace {

using bd::TimerHandle;
using bd::TimerScheduler;

// Gives a timer a component as its owner, so the component can be destroyed while its object lives
// on.
struct Holder : bd::Component {};

std::string Fraction(const char* prefix, float p) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s%.2f", prefix, p);
  return buf;
}

class TimerTest : public ::testing::Test {
 protected:
  TimerTest() {
    // Timers must be installed before the lookup below can fetch the scheduler.
    bd::InstallTimers(e);
    timers = e.Get<TimerScheduler>();
    owner = e.scene().CreateObject("Owner");
  }

  // Runs whole headless frames; returns the frame count afterwards.
  long long Frames(int n) {
    for (int i = 0; i < n; ++i) e.Frame(1 / 60.0f, false);
    return e.clock().frameCount();
  }
  long long frame() { return e.clock().frameCount(); }

  bd::Engine e;
  TimerScheduler* timers = nullptr;
  bd::Object* owner = nullptr;
};

TEST_F(TimerTest, OnceFiresOnceAtItsTime) {
  std::vector<long long> fired;
  TimerHandle h = timers->Once(*owner, 1.0f, [&] { fired.push_back(frame()); });
  EXPECT_TRUE(h.IsRunning());
  Frames(120);
  EXPECT_EQ(fired, std::vector<long long>{60});
  EXPECT_FALSE(h.IsRunning());
  EXPECT_EQ(timers->runningCount(), 0);
}

TEST_F(TimerTest, RepeatFiresCountTimesThenStops) {
  std::vector<long long> fired;
  TimerHandle h = timers->Repeat(
      *owner, 0.5f, [&] { fired.push_back(frame()); }, 3);
  Frames(60);
  EXPECT_TRUE(h.IsRunning());
  Frames(120);
  EXPECT_EQ(fired, (std::vector<long long>{30, 60, 90}));
  EXPECT_FALSE(h.IsRunning());
}

TEST_F(TimerTest, ProgressReportsEveryStepAndOneBeforeFiring) {
  std::vector<std::string> log;
  timers->Once(*owner, 1.0f, [&] { log.push_back("fire"); },
               {.progress = [&](float p) { log.push_back(Fraction("", p)); }});
  timers->Repeat(*owner, 0.5f, [&] { log.push_back("tick"); }, 2,
                 {.progress = [&](float p) { log.push_back(Fraction("r", p)); }});
  // The fourth step reaches 1.00 and fires the one-shot, so the fifth adds nothing. The repeating
  // timer restarts its fraction after each tick: 0.50, 1.00, 0.50, 1.00.
  for (int i = 0; i < 5; ++i) timers->Step(0.25f, 0.25f);
  EXPECT_EQ(log, (std::vector<std::string>{"0.25", "r0.50",          //
                                           "0.50", "r1.00", "tick",  //
                                           "0.75", "r0.50",          //
                                           "1.00", "fire", "r1.00", "tick"}));
}

TEST_F(TimerTest, NeverFiresOnceItsOwnerIsGone) {
  bd::Object* a = e.scene().CreateObject("A");
  auto* c = owner->AddComponent<Holder>();
  int fired = 0, progressed = 0;
  TimerHandle byObject = timers->Once(*a, 0.5f, [&] { ++fired; });
  TimerHandle byComponent =
      timers->Repeat(*c, 0.1f, [&] { ++fired; }, -1, {.progress = [&](float) { ++progressed; }});
  // Three frames are 0.05 seconds, short of both the 0.1 and 0.5 second deadlines, so nothing has
  // fired before the owners are destroyed.
  Frames(3);
  e.scene().Destroy(a);
  e.scene().Destroy(c);
  const int progressedBefore = progressed + 1;  // the frame that destroys still runs
  Frames(120);
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(progressed, progressedBefore);
  EXPECT_FALSE(byObject.IsRunning());
  EXPECT_FALSE(byComponent.IsRunning());

  // Destroyed at once from its own progress callback: the firing is skipped.
  bd::Object* b = e.scene().CreateObject("B");
  timers->Once(*b, 0, [&] { ++fired; },
               {.progress = [&](float) { e.scene().DestroyImmediate(b); }});
  Frames(1);
  EXPECT_EQ(fired, 0);
}

TEST_F(TimerTest, TimeScale) {
  struct Case {
    float scale;
    bool unscaled;
    long long firesAt;  // frame number, 0 for never within 120 frames
  };
  // At scale 2 a frame advances 2/60 second, so 1 second takes 30 frames. At scale 0 only the
  // unscaled timer gets there.
  const Case cases[] = {{1, false, 60}, {2, false, 30}, {0, false, 0}, {0, true, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scale << (c.unscaled ? " unscaled" : ""));
    e.clock().SetTimeScale(c.scale);
    const long long start = frame();
    long long at = 0;
    timers->Once(*owner, 1.0f, [&] { at = frame() - start; }, {.unscaled = c.unscaled});
    Frames(120);
    EXPECT_EQ(at, c.firesAt);
    // The callback refers to locals of this iteration, and at scale 0 the scaled timer is still
    // pending, so it has to be cancelled before they go out of scope.
    timers->CancelAll(*owner);
  }
}

TEST_F(TimerTest, CancelInsideACallback) {
  std::vector<std::string> log;
  // Declared ahead of the callbacks, which capture these handles by reference and read them only
  // once they have been assigned.
  TimerHandle later, self;
  timers->Once(*owner, 0.5f, [&] {
    log.push_back("first");
    later.Cancel();  // due in this same frame, after this one
  });
  later = timers->Once(*owner, 0.5f, [&] { log.push_back("later"); });
  self = timers->Repeat(*owner, 0.5f, [&] {
    log.push_back("self");
    timers->Cancel(self);
  });
  Frames(120);
  EXPECT_EQ(log, (std::vector<std::string>{"first", "self"}));
  EXPECT_FALSE(self.IsRunning());
}

TEST_F(TimerTest, RegisteredInsideACallbackStartsNextFrame) {
  std::vector<long long> fired;
  timers->Once(*owner, 0.5f, [&] {
    fired.push_back(frame());
    // Even a zero delay waits for frame 31, the same frame as the 1/60 second timer below. Neither
    // runs within frame 30, which registered them.
    timers->Once(*owner, 0, [&] { fired.push_back(frame()); });
    timers->Once(*owner, 1 / 60.0f, [&] { fired.push_back(frame()); });
  });
  Frames(60);
  EXPECT_EQ(fired, (std::vector<long long>{30, 31, 31}));
}

TEST_F(TimerTest, FiresInRegistrationOrderAcrossReusedSlots) {
  std::vector<std::string> log;
  auto note = [&](std::string s) { return [&log, s] { log.push_back(s); }; };
  TimerHandle a = timers->Once(*owner, 0.5f, note("a"));
  timers->Once(*owner, 0.5f, note("b"));
  timers->Once(*owner, 0.5f, note("c"));
  a.Cancel();
  Frames(1);
  // One frame has passed, so the shortened delay makes d due together with b and c. It must still
  // fire last, even if it sits in the earlier slot.
  TimerHandle d = timers->Once(*owner, 0.5f - 1 / 60.0f, note("d"));  // may reuse a's slot
  a.Cancel();                                                         // stale: must not cancel d
  EXPECT_TRUE(d.IsRunning());
  Frames(60);
  EXPECT_EQ(log, (std::vector<std::string>{"b", "c", "d"}));
}

TEST_F(TimerTest, CancelAllOfAnOwner) {
  bd::Object* other = e.scene().CreateObject("Other");
  int mine = 0, theirs = 0;
  timers->Once(*owner, 0.5f, [&] { ++mine; });
  timers->Repeat(*owner, 0.1f, [&] { ++mine; });
  timers->Once(*other, 0.5f, [&] { ++theirs; });
  // The count covers the one-shot and the repeating timer, while the other owner's timer stays and
  // fires once.
  EXPECT_EQ(timers->CancelAll(*owner), 2);
  Frames(60);
  EXPECT_EQ(mine, 0);
  EXPECT_EQ(theirs, 1);
}

}  // namespace
