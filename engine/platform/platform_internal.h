// Internals of engine/platform that tests reach through the engine's private include path.
#pragma once

#include <string>
#include <string_view>

namespace bd::platform_detail {

// "Linux", "6.1.0-18-amd64", "x86_64" -> "Linux 6.1 x86_64": the kernel release cut to
// major.minor, since the rest is build noise that would make device facts differ per machine.
std::string DescribeOperatingSystem(std::string_view sysname, std::string_view release,
                                    std::string_view machine);

}  // namespace bd::platform_detail
