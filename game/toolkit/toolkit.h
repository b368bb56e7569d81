// game/toolkit: behaviours shared by several levels. Countdowns (TimerCallback, TimerRun) and the
// object pool (PoolMananger); screen, anchor and curve helpers (TobrinToolkit, PathUitils,
// DeviceInfo, Easing); the tweened mover (MoveObject); animation key events, face expressions and
// hand IK (AnimatorEvent, GirlAnimatorEvent, Level3GirlFace, IKBehaviourScript); camera follow
// and trigger areas (CameraFollowDriver, TriggerEventArea); and the showcase behaviours of the
// toolkit's own templates.
// These classes keep the game's own names and live in the global namespace (PathUitils in
// Velk_UI::Scripts::Utils). Not for: inputs or widgets (game/input, game/ui).
#pragma once

#include "game/toolkit/character_events.h"
#include "game/toolkit/follow_and_areas.h"
#include "game/toolkit/move_object.h"
#include "game/toolkit/pool_manager.h"
#include "game/toolkit/timer_callback.h"
#include "game/toolkit/tobrin_toolkit.h"

// Registers every toolkit component with its template fields (idempotent).
void RegisterToolkit();
