// Device facts: screen, model, operating system and language, settable by the app and tests.
#include <sys/utsname.h>

#include <cctype>
#include <cstdlib>

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>

// clang-format off
// The browser's user agent, malloc'ed.
EM_JS(char*, bd_user_agent, (), {
  return allocateUTF8(navigator.userAgent || "");
});
// clang-format on
#endif

#include "engine/platform/platform.h"
#include "engine/platform/platform_internal.h"

namespace bd {

namespace platform_detail {

std::string DescribeOperatingSystem(std::string_view sysname, std::string_view release,
                                    std::string_view machine) {
  // Keep "major.minor": digits, one dot, digits.
  size_t end = 0;
  int dots = 0;
  while (end < release.size()) {
    const char c = release[end];
    if (c == '.' && dots == 0 && end + 1 < release.size() &&
        std::isdigit(static_cast<unsigned char>(release[end + 1]))) {
      ++dots;
    } else if (!std::isdigit(static_cast<unsigned char>(c))) {
      break;
    }
    ++end;
  }
  std::string version(release.substr(0, end));
  if (version.empty()) version = release;  // not a number: keep it whole rather than lose it

  std::string text(sysname);
  for (std::string_view part : {std::string_view(version), machine}) {
    if (part.empty()) continue;
    if (!text.empty()) text += ' ';
    text += part;
  }
  return text;
}

}  // namespace platform_detail

DeviceInfo& Device() {
  static DeviceInfo device;
  return device;
}

#if defined(__EMSCRIPTEN__)
// A browser names no model; the few that matter are read from its user agent ("iPad" and
// "iPod" hide the vibration switch, as on those devices).
void DetectDevice() {
  DeviceInfo& device = Device();
  char* agent = bd_user_agent();
  const std::string ua = agent ? agent : "";
  std::free(agent);
  device.model = "Browser";
  for (const char* name : {"iPad", "iPod", "iPhone", "Android"})
    if (ua.find(name) != std::string::npos) {
      device.model = std::string(name) + " browser";
      break;
    }
  device.operatingSystem = "Web";
}
#else
void DetectDevice() {
  DeviceInfo& device = Device();
  device.model = "Desktop";
  utsname names{};
  if (uname(&names) == 0) {
    device.operatingSystem =
        platform_detail::DescribeOperatingSystem(names.sysname, names.release, names.machine);
  } else {
    device.operatingSystem = "Unknown";
  }
}
#endif

}  // namespace bd
