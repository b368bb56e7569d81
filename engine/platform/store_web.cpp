// The preference store in a browser: the store's text is one localStorage item named by the
// store's path, so the same JSON object (same keys) survives reloads. One setItem replaces the
// whole text at once, which is what the atomic rename gives on disk. A browser that refuses
// storage (private modes, full quota) reports an errno-like code and the store keeps its values
// in memory, as it does on a disk it cannot write.
#include <emscripten.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "engine/platform/platform_internal.h"

// clang-format off
// 0 with the text in *out (malloc'ed), ENOENT when absent, EACCES when storage is refused.
EM_JS(int, bd_store_get, (const char* key, char** out), {
  try {
    var text = window.localStorage.getItem(UTF8ToString(key));
    if (text === null) return 44; /* ENOENT */
    HEAP32[out >> 2] = allocateUTF8(text);
    return 0;
  } catch (e) {
    return 2; /* EACCES */
  }
});

// 0, ENOSPC when the quota is full, EACCES when storage is refused.
EM_JS(int, bd_store_set, (const char* key, const char* text), {
  try {
    window.localStorage.setItem(UTF8ToString(key), UTF8ToString(text));
    return 0;
  } catch (e) {
    return e && e.name === "QuotaExceededError" ? 51 /* ENOSPC */ : 2 /* EACCES */;
  }
});

EM_JS(int, bd_store_move, (const char* from, const char* to), {
  try {
    var storage = window.localStorage;
    var text = storage.getItem(UTF8ToString(from));
    if (text === null) return 44;
    storage.setItem(UTF8ToString(to), text);
    storage.removeItem(UTF8ToString(from));
    return 0;
  } catch (e) {
    return 2;
  }
});
// clang-format on

namespace bd::platform_detail {

static_assert(ENOENT == 44 && EACCES == 2 && ENOSPC == 51, "the JS side returns these numbers");

int ReadStored(const std::string& path, std::string& out, size_t limit) {
  char* text = nullptr;
  const int code = bd_store_get(path.c_str(), &text);
  if (code == 0 && text) {
    out = text;
    std::free(text);
    if (out.size() > limit) {
      out.clear();
      return EFBIG;
    }
  }
  return code;
}

bool WriteStoredAtomically(const std::string& path, std::string_view data, std::string& error) {
  const int code = bd_store_set(path.c_str(), std::string(data).c_str());
  if (code == 0) return true;
  error = "the browser's storage refused " + path +
          (code == ENOSPC ? " (its quota is full)" : " (storage is turned off)");
  return false;
}

bool StoredExists(const std::string& path) {
  std::string ignored;
  return ReadStored(path, ignored, SIZE_MAX) == 0;
}

int MoveStoredAside(const std::string& from, const std::string& to) {
  return bd_store_move(from.c_str(), to.c_str());
}

void DiscardStoredLeftover(const std::string&) {}  // setItem leaves nothing behind

std::string DefaultStorePath() {
  return "beachday/prefs.json";
}

}  // namespace bd::platform_detail
