// The preference store's file on disk: read whole, replaced atomically, moved aside when corrupt.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/platform/platform_internal.h"

namespace bd::platform_detail {
namespace {

std::string ErrorText(int error) {
  return std::strerror(error);
}

// Returns 0, or the errno of the write that failed.
int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

std::string FolderOf(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

}  // namespace

// Returns 0 with the whole file in `out`, EFBIG past `limit` bytes (out left empty), EISDIR for
// a folder, or the errno that stopped the read.
int ReadStored(const std::string& path, std::string& out, size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return EISDIR;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return error;
    }
    out.append(buffer, static_cast<size_t>(n));
    if (out.size() > limit) {
      ::close(fd);
      out.clear();
      return EFBIG;
    }
  }
  ::close(fd);
  return 0;
}

// Replaces `path` with `data` through a temp file beside it: written, fsynced, then renamed
// over the old file, so a reader (or a crash) sees the old contents or the new, never a part.
// The folder is fsynced too so the rename itself survives a power cut.
bool WriteStoredAtomically(const std::string& path, std::string_view data, std::string& error) {
  const std::string temp = path + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot create " + temp + ": " + ErrorText(errno);
    return false;
  }
  int code = WriteAll(fd, data);
  if (code != 0) {
    error = "cannot write " + temp + ": " + ErrorText(code);
  } else if (::fsync(fd) != 0) {
    code = errno;
    error = "cannot sync " + temp + ": " + ErrorText(code);
  }
  if (::close(fd) != 0 && code == 0) {
    code = errno;
    error = "cannot close " + temp + ": " + ErrorText(code);
  }
  if (code == 0 && ::rename(temp.c_str(), path.c_str()) != 0) {
    code = errno;
    error = "cannot replace " + path + ": " + ErrorText(code);
  }
  if (code != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

bool StoredExists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

int MoveStoredAside(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void DiscardStoredLeftover(const std::string& path) {
  ::unlink((path + ".tmp").c_str());
}

std::string DefaultStorePath() {
  std::string base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') {  // relative values are invalid and ignored
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
      const passwd* user = ::getpwuid(::getuid());
      home = user ? user->pw_dir : nullptr;
    }
    base = std::string(home ? home : ".") + "/.local/share";
  }
  const std::string folder = base + "/beachday";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  return folder + "/prefs.json";
}

}  // namespace bd::platform_detail
