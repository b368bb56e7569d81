// The harness pieces shared by the desktop and web entry points.
#include "app/harness.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "engine/install.h"
#include "engine/physics/physics.h"
#include "engine/ui/ui.h"
#include "game/game.h"
#include "game/input/steer.h"

namespace bd {

RenderModule* InstallModules(Engine& engine, const Options& opt, int w, int h) {
  RendererDesc desc;
  desc.headless = opt.headless;
  desc.width = desc.window.width = w;
  desc.height = desc.window.height = h;
  return InstallEngineModules(engine, desc);
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives nullopt,
// while an empty file gives an empty string, so callers can tell the two apart.
std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A bare name such as shot.png has an empty parent path, so no folder is made for it. A failure to
// make the folder lands in ec instead of throwing, and the result comes from the save itself.
bool SaveShot(RenderModule& render, const std::string& file) {
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::path(file).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  return render.SaveScreenshot(file);
}

// The hooks keep a reference to the engine and the bare render pointer, so both must outlive the
// returned object. With a null render the screenshot hook reports failure instead of drawing.
ScriptHooks MakeHooks(Engine& engine, RenderModule* render) {
  ScriptHooks h;
  h.screenshot = [render](const std::string& file, std::string& why) {
    if (render && SaveShot(*render, file)) return true;
    why = "cannot write the screenshot " + file;
    return false;
  };
  h.gameState = [] { return game::StateName(); };
  h.text = [&engine](const std::string& name) -> std::optional<std::string> {
    std::optional<std::string> out;
    engine.scene().ForEachObject([&](Object* o) {
      // The walk goes on after a hit, so testing `out` first keeps the earliest text. An active
      // object of this name with no Text under it leaves `out` empty, and a later namesake can
      // still answer.
      if (out || !o->activeInHierarchy() || o->name() != name) return;
      if (Text* t = o->GetComponentInChildren<Text>()) out = t->text;
    });
    return out;
  };
  h.active = [&engine](const std::string& name) -> std::optional<bool> {
    std::optional<bool> out;
    engine.scene().ForEachObject([&](Object* o) {
      // Among namesakes an active one wins: inactive then active gives false, then true, and true
      // is not overwritten. The result stays empty when no object has the name at all.
      if (o->name() == name && !out.value_or(false)) out = o->activeInHierarchy();
    });
    return out;
  };
  h.locate = [&engine](const std::string& name, const std::string& tag, int index,
                       std::string& why) -> std::optional<Vec2> {
    // UI elements first (the centre of their rectangle), then scene objects through the camera.
    int seen = 0;
    Object* found = nullptr;
    engine.scene().ForEachObject([&](Object* o) {
      if (found || !o->activeInHierarchy() || o->name() != name) return;
      if (!tag.empty() && o->tag() != tag) return;
      // The index counts active matches from 0 in walk order. With index 1 the first match
      // compares 0 and is passed over, and the second compares 1 and is taken.
      if (seen++ == index) found = o;
    });
    if (!found) {
      why = "no active object named \"" + name + "\"" + (tag.empty() ? "" : " tagged " + tag) +
            (index ? " at index " + std::to_string(index) : "");
      return std::nullopt;
    }
    if (auto ui = UIScreenCenter(found)) return ui;
    Camera* cam = Camera::main();
    if (!cam) {
      why = "no camera sees \"" + name + "\"";
      return std::nullopt;
    }
    Vec3 world = found->transform().position();
    // A collider's centre is preferred to the object's origin, which need not lie inside its
    // shape.
    if (auto* col = found->GetComponent<Collider>()) world = col->worldCenter();
    Vec3 p = cam->WorldToScreenPoint(world);
    // p.z is the depth in front of the camera; at zero or less, x and y give no usable screen
    // point.
    if (p.z <= 0) {
      why = "\"" + name + "\" is behind the camera";
      return std::nullopt;
    }
    return Vec2(p.x, p.y);
  };
  h.inView = [&engine](const std::string& name, std::string& why) {
    Camera* cam = Camera::main();
    if (!cam) {
      why = "no camera to look through";
      return false;
    }
    int found = 0;
    bool ok = true;
    engine.scene().ForEachObject([&](Object* o) {
      // Namesakes must all be in view. The first that is not clears `ok`, and the rest are skipped
      // so that its reason stays in `why`.
      if (!ok || !o->activeInHierarchy() || o->name() != name) return;
      ++found;
      // The corners of every mesh drawn under the object, in the camera's viewport (0 … 1).
      Vec3 lo{1e9f}, hi{-1e9f};
      for (MeshRenderer* r : o->GetComponentsInChildren<MeshRenderer>()) {
        if (!r->isActiveAndEnabled() || !r->sharedMesh) continue;
        const Bounds b = r->worldBounds();
        // The three low bits of i pick max or min for x, y and z: i = 5 (binary 101) is max x, min
        // y, max z.
        for (int i = 0; i < 8; ++i) {
          const Vec3 w{i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y,
                       i & 4 ? b.max.z : b.min.z};
          const Vec3 v = cam->WorldToViewportPoint(w);
          lo = glm::min(lo, v);
          hi = glm::max(hi, v);
        }
      }
      // lo started above hi, so this still holds if no corner was merged in.
      if (lo.x > hi.x) {  // nothing drawn: its position stands for it
        lo = hi = cam->WorldToViewportPoint(o->transform().position());
      }
      constexpr float kSlack = 0.002f;  // a pixel or so of rounding at the edge
      std::string edge;
      // Depth is tested first because a box with a corner behind the camera has no reliable x and
      // y extent. An object past several edges is reported for the first one in this order.
      if (lo.z <= 0)
        edge = "is behind the camera";
      else if (lo.x < -kSlack)
        edge = "crosses the left edge";
      else if (hi.x > 1 + kSlack)
        edge = "crosses the right edge";
      else if (lo.y < -kSlack)
        edge = "crosses the bottom edge";
      else if (hi.y > 1 + kSlack)
        edge = "crosses the top edge";
      if (edge.empty()) return;
      char span[128];
      std::snprintf(span, sizeof span, " (viewport x %.3f … %.3f, y %.3f … %.3f)", lo.x, hi.x, lo.y,
                    hi.y);
      why = "\"" + name + "\" " + edge + span;
      ok = false;
    });
    if (ok && found == 0) {
      why = "no active object named \"" + name + "\"";
      return false;
    }
    return ok;
  };
  // steer-to OBJECT [by PLAYER] [within D] [timeout S]: a finger on the joystick.
  h.steer = [&engine, steerer = std::make_shared<JoystickSteerer>(),
             line = std::make_shared<int>(-1)](const ScriptCommand& c, float elapsed,
                                               std::string& why) {
    // The steerer and the line number sit behind shared pointers, so they last from frame to frame
    // and copies of the hook share them. A new script line or a zero elapsed time marks a fresh
    // command, which must not inherit the last one's progress.
    if (*line != c.line || elapsed <= 0) steerer->Reset();
    *line = c.line;
    JoystickSteerer::Goal goal;
    if (!c.args.empty()) goal.target = c.args[0];
    for (auto& [k, v] : c.options) {
      if (k == "by") goal.player = v;
      if (k == "tag") goal.tag = v;
      // ParseScript has already checked these numbers, so they are converted without a test.
      // Options not given leave the Goal's defaults.
      if (k == "within") goal.within = float(ScriptNumber(v));
      if (k == "timeout") goal.timeout = float(ScriptNumber(v));
    }
    // ScriptPlayer reads this number by sign: negative fails the command, zero keeps it going,
    // positive ends it.
    return int(steerer->Step(engine, goal, elapsed, why));
  };
  return h;
}

std::optional<std::vector<ScriptCommand>> LoadScript(const std::string& path) {
  std::error_code ec;
  // Folders are ruled out first, since on Linux a file stream can open one and fail only when
  // read.
  if (std::filesystem::is_directory(path, ec)) {
    std::fprintf(stderr, "%s: is a folder, not a script\n", path.c_str());
    return std::nullopt;
  }
  auto text = ReadFile(path);
  if (!text) {
    std::fprintf(stderr, "%s: cannot read the script\n", path.c_str());
    return std::nullopt;
  }
  std::vector<ScriptCommand> cmds;
  std::string error;
  if (!ParseScript(*text, path, cmds, error)) {
    // The parser's message already carries the file name and line number, so no path is put in
    // front.
    std::fprintf(stderr, "%s\n", error.c_str());
    return std::nullopt;
  }
  return cmds;
}

}  // namespace bd
