/*
 * Plays level after level with random one-finger input, checks that each finished level ended
 * exactly once before the next loads, and records frame times and memory as CSV rows. Step runs
 * once per frame and cycles through waiting for a level, playing, waiting for its end, and
 * pressing the result panel's button. The event observer feeds that cycle: it counts level loads
 * and endings, and Step reads those counts to change phase. Either side can set the error text,
 * after which Step reports failure on every call.
 */
#include "app/soak.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>

#include <nlohmann/json.hpp>

#include "engine/platform/platform.h"
#include "engine/ui/ui.h"
#include "game/game.h"

namespace bd {
namespace {

constexpr int kSampleEvery = 10;  // levels between CSV samples

double WallSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The second statm field is resident pages, so with 4096-byte pages the count is multiplied by 4.
// Returns -1 when the file cannot be read.
long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  if (!(statm >> pages >> resident)) return -1;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

SoakDriver::SoakDriver(int levels, uint64_t seed, const std::string& csvPath)
    : levels_(levels), rng_(seed ^ 0x50a4) {
  if (!csvPath.empty()) {
    csv_ = std::fopen(csvPath.c_str(), "w");
    if (csv_) std::fprintf(csv_, "levels,frames,wall_s,rss_kib,median_ms,max_ms\n");
  }
  // The callback captures this, so the destructor must remove the observer before the object goes
  // away.
  observer_ = Events().AddObserver([this](const nlohmann::json& e) {
    const auto type = e.find("type");
    if (type == e.end() || !type->is_string()) return;
    const auto to = e.find("to");
    OnEvent(type->get<std::string>(),
            to != e.end() && to->is_string() ? to->get<std::string>() : "");
  });
  startWall_ = WallSeconds();
}

SoakDriver::~SoakDriver() {
  Events().RemoveObserver(observer_);
  if (csv_) std::fclose(csv_);
}

void SoakDriver::OnEvent(const std::string& type, const std::string& to) {
  if (type == "level") {
    // The verdict on a level comes when the next one loads, which also catches a second ending
    // that arrives late. The first load has nothing before it to judge, and an earlier error is
    // kept.
    if (loads_ > 0 && endsThisLevel_ != 1 && error_.empty())
      error_ = "soak: level " + std::to_string(levelsDone_) + " ended " +
               std::to_string(endsThisLevel_) + " times";
    ++loads_;
    endsThisLevel_ = 0;
  } else if (type == "state" && (to == "Pass" || to == "Over" || to == "Over2")) {
    ++endsThisLevel_;
  }
}

// Keeps off the screen edges: on a 1000 x 2000 screen x runs from 20 to 980 and y from 40 to 1800.
Vec2 SoakDriver::RandomPoint(Engine& engine) {
  const Vec2 size = engine.screenSize();
  return {rng_.Range(0.02f, 0.98f) * size.x, rng_.Range(0.02f, 0.9f) * size.y};
}

// One finger, as a restless player uses it: taps, holds, drags, or a thumb on the joystick
// circling low in the middle of the screen.
void SoakDriver::Gesture(Engine& engine) {
  Input& in = engine.input();
  if (gestureFrames_ > 0) {
    --gestureFrames_;
    // Progress ends at exactly 1: a gesture of 6 frames gives 1/6 on the first frame after the
    // press and 1 on the release frame. The joystick turns one and a half circles over that span.
    const float f = 1.0f - float(gestureFrames_) / float(gestureLength_);
    if (joystick_) {
      const float a = f * 6.2831853f * 1.5f;
      in.QueuePointerMove(from_ + Vec2(std::cos(a), std::sin(a)) * 90.0f);
    } else if (held_) {
      in.QueuePointerMove(from_ + (to_ - from_) * f);
    }
    if (gestureFrames_ == 0 && held_) {
      in.QueuePointerUp(joystick_ ? from_ : to_);
      held_ = false;
    }
    return;
  }
  const int kind = rng_.Range(0, 5);
  joystick_ = kind == 4;
  from_ = joystick_ ? Vec2(engine.screenSize().x * 0.5f, engine.screenSize().y * 0.25f)
                    : RandomPoint(engine);
  // Only a drag gets a second point; for a tap or hold the moves stay on the spot.
  to_ = kind == 3 ? RandomPoint(engine) : from_;
  gestureLength_ = kind == 0 ? 1 : rng_.Range(6, kind == 4 ? 180 : 90);
  if (kind == 1 && rng_.Value() < 0.5f) {  // a pause with the finger up
    // held_ stays false here, so the countdown runs without sending moves or a release.
    gestureFrames_ = gestureLength_;
    return;
  }
  in.QueuePointerDown(from_);
  held_ = true;
  gestureFrames_ = gestureLength_;
}

bool SoakDriver::PressPanelButton(Engine& engine) {
  for (const char* name : {"NextButton", "RestButton"}) {
    Object* found = nullptr;
    engine.scene().ForEachObject([&](Object* o) {
      if (!found && o->name() == name && o->activeInHierarchy()) found = o;
    });
    // A result panel takes touches only once it has arrived after its beat.
    if (!found || !EffectiveGroupState(*found).blocksRaycasts) continue;
    if (auto p = UIScreenCenter(found)) {
      engine.input().QueuePointerDown(*p);
      engine.input().QueuePointerUp(*p);
      return true;
    }
  }
  return false;
}

void SoakDriver::Sample(Engine& engine) {
  if (!csv_) return;
  std::vector<double> v = window_;
  std::sort(v.begin(), v.end());
  // With an even count this takes the upper middle value, the third of four.
  const double median = v.empty() ? 0 : v[v.size() / 2];
  const double max = v.empty() ? 0 : v.back();
  std::fprintf(csv_, "%d,%lld,%.2f,%ld,%.4f,%.3f\n", levelsDone_, frame_,
               WallSeconds() - startWall_, ResidentKiB(), median, max);
  std::fflush(csv_);
  // Each row thus covers only the frames since the previous row.
  window_.clear();
}

SoakDriver::Status SoakDriver::Step(Engine& engine, double lastFrameMs) {
  if (!error_.empty()) return Status::kFailed;
  // The first call has no finished frame to time. The cap bounds memory when no CSV is open, since
  // Sample then returns before clearing the window.
  if (frame_++ > 0 && window_.size() < 100000) window_.push_back(lastFrameMs);
  const std::string state = game::StateName();
  switch (phase_) {
    case Phase::kWaitLevel:
      if ((state == "Wait" || state == "Start") && loads_ > 0) {
        phase_ = Phase::kPlay;
        phaseFrames_ = rng_.Range(60, 8 * 60);
      }
      break;
    case Phase::kPlay:
      if (endsThisLevel_ > 0 || --phaseFrames_ <= 0) {
        // Lift the finger before leaving play, as Gesture no longer runs to release it, and drop
        // the rest of the gesture so the next level starts a new one.
        if (held_) {
          engine.input().QueuePointerUp(joystick_ ? from_ : to_);
          held_ = false;
        }
        gestureFrames_ = 0;
        // Levels that wait for a long sequence are ended with the debug key, which the
        // end-once guard turns into nothing when the input already ended them.
        if (endsThisLevel_ == 0) engine.input().QueueKeyDown("q");
        phase_ = Phase::kWaitEnd;
        phaseFrames_ = 20 * 60;
      } else {
        Gesture(engine);
      }
      break;
    case Phase::kWaitEnd:
      engine.input().QueueKeyUp("q");
      if (endsThisLevel_ > 0) {
        phase_ = Phase::kBeat;
        phaseFrames_ = rng_.Range(30, 150);  // a player looks at the result for a moment
      } else if (--phaseFrames_ <= 0) {
        error_ = "soak: level " + std::to_string(levelsDone_) + " never ended";
        return Status::kFailed;
      }
      break;
    case Phase::kBeat:
      // The counter keeps falling below zero, so the button is tried every frame until 600 frames
      // past the beat, then the run fails.
      if (--phaseFrames_ > 0) break;
      if (!PressPanelButton(engine)) {
        if (phaseFrames_ < -10 * 60) {
          error_ = "soak: no pass or failure panel after level " + std::to_string(levelsDone_);
          return Status::kFailed;
        }
        break;
      }
      ++levelsDone_;
      if (levelsDone_ % kSampleEvery == 0) Sample(engine);
      if (levelsDone_ >= levels_) return Status::kDone;
      phase_ = Phase::kWaitLevel;
      break;
  }
  return error_.empty() ? Status::kRunning : Status::kFailed;
}

}  // namespace bd
