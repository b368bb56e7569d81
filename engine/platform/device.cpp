// Device facts: screen, model, operating system and language, settable by the app and tests.
#include <sys/utsname.h>

#include <cctype>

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

}  // namespace bd
