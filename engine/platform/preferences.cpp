// The preference store: a flat JSON object of ints and strings, replaced atomically on change.
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/platform/platform.h"
#include "engine/platform/platform_internal.h"

namespace bd {
namespace {

using nlohmann::json;
using platform_detail::DiscardStoredLeftover;
using platform_detail::MoveStoredAside;
using platform_detail::ReadStored;
using platform_detail::StoredExists;
using platform_detail::WriteStoredAtomically;

std::string ErrorText(int error) {
  return std::strerror(error);
}

// A store holds three small keys; anything this large was not written by the game.
constexpr size_t kMaxFileSize = 256 * 1024;

// A float that holds a whole int (9.0, as another writer may store a counter) reads as that int.
bool AsWholeInt(const json& value, int& out) {
  if (!value.is_number_float()) return false;
  const double d = value.get<double>();
  if (!std::isfinite(d) || d != std::floor(d) || d < INT_MIN || d > INT_MAX) return false;
  out = static_cast<int>(d);
  return true;
}

bool IsStorable(const json& value) {
  if (value.is_string()) return true;
  if (value.is_number_unsigned()) return value.get<unsigned long long>() <= INT_MAX;
  if (value.is_number_integer()) {
    const long long n = value.get<long long>();
    return n >= INT_MIN && n <= INT_MAX;
  }
  return false;
}

// "<file>.corrupt", or "<file>.corrupt.N" when earlier ones exist, so no copy is overwritten.
std::string FreeAsideName(const std::string& path) {
  std::string name = path + ".corrupt";
  for (int n = 2; StoredExists(name); ++n) {
    name = path + ".corrupt." + std::to_string(n);
  }
  return name;
}

// nlohmann's messages start with "[json.exception.parse_error.101] "; the rest is the news.
std::string ParseProblem(const json::exception& e) {
  std::string_view what = e.what();
  const size_t cut = what.find("] ");
  if (cut != std::string_view::npos) what.remove_prefix(cut + 2);
  return std::string(what);
}

}  // namespace

PreferenceStore& PreferenceStore::Global() {
  static PreferenceStore store;
  return store;
}

std::string PreferenceStore::DefaultPath() {
  return platform_detail::DefaultStorePath();
}

void PreferenceStore::Warn(const std::string& text) {
  Log("warning: " + text);
}

void PreferenceStore::Open(const std::string& path) {
  values_ = json::object();
  path_ = path;
  persistent_ = false;
  failing_ = false;

  // A temp file left by a write that was killed half-way: the store itself is the old or the
  // new contents, so the leftover is only clutter.
  DiscardStoredLeftover(path);

  std::string text;
  bool tooBig = false;
  if (const int error = ReadStored(path, text, kMaxFileSize); error == ENOENT) {
    persistent_ = true;
    return;
  } else if (error == EFBIG) {
    tooBig = true;  // a corrupt store like any other: kept aside below
  } else if (error != 0) {
    // Replacing a file we could not read would lose it; keep changes in memory instead.
    Warn("cannot read preference file " + path + ": " + ErrorText(error) +
         "; using defaults, changes kept in memory only");
    return;
  }

  std::string problem;
  bool keptGood = false;
  try {
    const json parsed = tooBig ? json() : json::parse(text);
    if (tooBig) {
      problem = "larger than " + std::to_string(kMaxFileSize / 1024) + " KiB";
    } else if (!parsed.is_object()) {
      problem = std::string("not a JSON object but ") + parsed.type_name();
    } else {
      int bad = 0;
      for (const auto& [key, value] : parsed.items()) {
        int whole = 0;
        if (IsStorable(value)) {
          values_[key] = value;
          keptGood = true;
        } else if (AsWholeInt(value, whole)) {
          values_[key] = whole;
          keptGood = true;
        } else if (bad++ == 0) {
          // Quoted through JSON so a key with a newline cannot split the warning line.
          problem =
              "key " + json(key).dump() + " holds " +
              (value.is_structured() ? std::string("an ") + value.type_name() : value.dump()) +
              ", not an int or a string";
        }
      }
      if (bad > 1) problem += ", like " + std::to_string(bad - 1) + " more";
    }
  } catch (const json::exception& e) {
    // Parse errors and numbers out of range (1e400) alike: the file is not a store we wrote.
    problem = "not JSON: " + ParseProblem(e);
  }
  if (problem.empty()) {
    persistent_ = true;
    return;
  }

  // The original goes aside before any write replaces it, so nothing in it is lost.
  const std::string aside = FreeAsideName(path);
  const std::string what = "preference file " + path + " is corrupt (" + problem + "); " +
                           (keptGood ? "the other keys are kept, " : "using defaults, ");
  if (const int error = MoveStoredAside(path, aside); error == 0) {
    persistent_ = true;
    Warn(what + "the original is kept as " + aside);
  } else {
    Warn(what + "but it cannot be kept as " + aside + " (" + ErrorText(error) +
         "), so changes are kept in memory only");
  }
}

void PreferenceStore::OpenInMemory() {
  values_ = json::object();
  path_.clear();
  persistent_ = false;
  failing_ = false;
}

int PreferenceStore::GetInt(const std::string& key, int def) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return def;
  if (it->is_number_integer()) return it->get<int>();
  // A whole decimal number written as a string ("9") reads unambiguously as that int.
  if (it->is_string()) {
    const std::string& s = it->get_ref<const std::string&>();
    int value = 0;
    const char* end = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(s.data(), end, value);
    if (!s.empty() && ec == std::errc() && ptr == end) return value;
  }
  return def;
}

std::string PreferenceStore::GetString(const std::string& key, const std::string& def) const {
  const auto it = values_.find(key);
  return it != values_.end() && it->is_string() ? it->get<std::string>() : def;
}

bool PreferenceStore::HasKey(const std::string& key) const {
  return values_.contains(key);
}

void PreferenceStore::SetInt(const std::string& key, int value) {
  const auto it = values_.find(key);
  if (it != values_.end() && it->is_number_integer() && it->get<int>() == value) return;
  values_[key] = value;
  Save();
}

void PreferenceStore::SetString(const std::string& key, const std::string& value) {
  const auto it = values_.find(key);
  if (it != values_.end() && it->is_string() && it->get_ref<const std::string&>() == value) return;
  values_[key] = value;
  Save();
}

void PreferenceStore::DeleteKey(const std::string& key) {
  if (values_.erase(key) > 0) Save();
}

void PreferenceStore::DeleteAll() {
  if (values_.empty()) return;
  values_ = json::object();
  Save();
}

void PreferenceStore::Save() {
  if (!persistent_) return;
  // Invalid UTF-8 in a string value is written as U+FFFD instead of failing the whole save.
  const std::string text = values_.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
  std::string error;
  if (WriteStoredAtomically(path_, text, error)) {
    failing_ = false;
    return;
  }
  // One warning per run of failures, not one per write.
  if (!failing_) Warn("cannot save preferences: " + error + "; values kept in memory");
  failing_ = true;
}

}  // namespace bd
