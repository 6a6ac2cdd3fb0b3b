/*
 * Writes output under a temporary name and puts it in place with a rename, so the final path does
 * not show a half-written file. A TempFile owns both the descriptor and the name on disk until
 * Commit succeeds; if it is destroyed before that, it closes the one and removes the other.
 */
#include "tools/peel_preview/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "tools/peel_preview/preview_options.h"

namespace peel_preview {
namespace {

std::string Reason(int error) { return std::strerror(error); }

// The name stays in the final path's folder, since rename cannot cross file systems. For
// "out/a.png", process 41 and serial 0 it is "out/.a.png.tmp-41-0".
std::string TempName(const std::string& finalPath, unsigned serial) {
  const size_t slash = finalPath.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : finalPath.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
  return folder + "." + name + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(serial);
}

}  // namespace

TempFile TempFile::Beside(const std::string& finalPath) {
  // Shared by all threads of the process, so two calls at once try different names.
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string tempPath = TempName(finalPath, serial++);
    // O_EXCL: never reuse or follow an existing name; 0666 lets the umask decide.
    const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return TempFile(finalPath, tempPath, fd);
    // Only a name already taken is worth another try; other errors end the search at once.
    if (errno != EEXIST) throw PreviewError("cannot write " + finalPath + ": " + Reason(errno));
  }
  throw PreviewError("cannot write " + finalPath + ": no free temporary name");
}

TempFile::TempFile(std::string finalPath, std::string tempPath, int fd)
    : finalPath_(std::move(finalPath)), tempPath_(std::move(tempPath)), fd_(fd) {}

// The moved-from object is left with no descriptor and marked committed, so its destructor neither
// closes nor unlinks anything.
TempFile::TempFile(TempFile&& other) noexcept
    : finalPath_(std::move(other.finalPath_)),
      tempPath_(std::move(other.tempPath_)),
      fd_(std::exchange(other.fd_, -1)),
      committed_(std::exchange(other.committed_, true)) {}

TempFile::~TempFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_) unlink(tempPath_.c_str());
}

void TempFile::Close() {
  if (fd_ < 0) return;
  // Cleared before close is called, so a failed close is not repeated by the destructor.
  const int fd = std::exchange(fd_, -1);
  if (close(fd) != 0) throw PreviewError("cannot write " + finalPath_ + ": " + Reason(errno));
}

void TempFile::Commit() {
  // Closing can still report a write error, so it comes before the rename replaces the old file.
  Close();
  if (std::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
    throw PreviewError("cannot write " + finalPath_ + ": " + Reason(errno));
  }
  committed_ = true;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  // stat follows symbolic links, so a link and its target count as the same file. A path that does
  // not exist gives false.
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace peel_preview
