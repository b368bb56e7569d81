// engine/assets: templates and named resources.
//
// A template is a JSON file (comments allowed) under the asset folder describing a tree of scene
// objects. Resources::Load("levels/level13") reads assets/levels/level13.json once into a
// prototype tree outside the scene; Scene::Instantiate clones it. A bad template fails to load
// with one line naming the file and the JSON location; nothing crashes on content.
//
// Object keys: "name", "tag", "layer" (index or name), "active", "position", "rotation" (Euler
// degrees), "scale" (number or [x, y, z]), "components" (array of {"type": T, "enabled": false
// to start it switched off, field: value…}; every entry adds a component), "children" (array of
// objects), "template" (a nested template by name: the keys beside it override the nested root,
// "components" entries override the nested root's components of their type one for one in
// order, further entries add components, and "set" maps child paths to overrides of their own).
// Depends on engine/scene. Not for: meshes, sprites or sounds (their modules load those).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json_fwd.hpp>

#include "engine/assets/fields.h"
#include "engine/assets/load_context.h"
#include "engine/scene/scene.h"

namespace bd {

class Resources {
 public:
  static Resources& Get();

  // The asset folder; defaults to BD_ASSET_DIR or $BEACHDAY_ASSETS.
  void SetRoot(std::string dir);
  const std::string& root() const { return root_; }

  // The prototype for a template name, loaded and cached on first use; null after a failure,
  // with the error logged once and kept in lastError().
  const Object* Load(std::string_view name);
  bool Exists(std::string_view name) const;
  const std::string& lastError() const { return lastError_; }
  void ClearCache();

  // Builds a tree from JSON; `file` names the source in errors. Null and `error` set on failure.
  std::unique_ptr<Object> Build(const nlohmann::json& j, const std::string& file,
                                std::string& error);
  // Parses a file under the asset folder (comments allowed). Empty and `error` set on failure.
  std::optional<nlohmann::json> ReadJson(std::string_view relativePath, std::string& error) const;
  // The file's text; empty with `error` (when given) saying why: refused name, missing,
  // a folder, too large, unreadable.
  std::optional<std::string> ReadText(std::string_view relativePath,
                                      std::string* error = nullptr) const;
  std::string PathOf(std::string_view relativePath) const;
  // Whether a resource name stays inside the asset folder: not empty, no NUL, not absolute, no
  // backslash, no ".." part. Every read goes through it.
  static bool IsSafeName(std::string_view relativePath, std::string* why = nullptr);

 private:
  Resources();
  std::string root_;
  std::string lastError_;
  std::unordered_map<std::string, std::unique_ptr<Object>> cache_;
  std::unordered_map<std::string, std::string> failed_;
  std::unordered_set<std::string> loading_;  // templates being loaded, to catch cycles
};

}  // namespace bd
