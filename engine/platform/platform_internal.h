// Internals of engine/platform that tests reach through the engine's private include path.
#pragma once

#include <string>
#include <string_view>

namespace bd::platform_detail {

// "Linux", "6.1.0-18-amd64", "x86_64" -> "Linux 6.1 x86_64": the kernel release cut to
// major.minor, since the rest is build noise that would make device facts differ per machine.
std::string DescribeOperatingSystem(std::string_view sysname, std::string_view release,
                                    std::string_view machine);

// Where the preference store keeps its text: a file on disk (store_posix.cpp), or on the web an
// item of the browser's localStorage named by the path (store_web.cpp). Both replace the whole
// text in one step, so a reader never sees part of a write.
// 0 with the text in `out`; ENOENT when absent, EFBIG past `limit` bytes (`out` left empty),
// EISDIR for a folder, or another errno.
int ReadStored(const std::string& path, std::string& out, size_t limit);
bool WriteStoredAtomically(const std::string& path, std::string_view data, std::string& error);
bool StoredExists(const std::string& path);
int MoveStoredAside(const std::string& from, const std::string& to);  // 0 or an errno
// Removes what a write killed half-way may have left beside the store (nothing on the web).
void DiscardStoredLeftover(const std::string& path);
std::string DefaultStorePath();  // creates the folder on disk

}  // namespace bd::platform_detail
