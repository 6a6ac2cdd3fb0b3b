#include "tools/peel_preview/output_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// What a signal handler may read: fixed arrays, each slot's state atomic. A
// path is copied in before its slot reads kLive and the slot leaves kLive
// before the path changes, so the handler sees whole names only.
constexpr int kFree = 0, kBusy = 1, kLive = 2;
constexpr size_t kSlots = 256;  // frames in flight and the three ffmpeg outputs, with room
constexpr size_t kPathBytes = 4096;
struct PathSlot {
  std::atomic<int> state{kFree};
  char path[kPathBytes];
};
PathSlot gTemporaries[kSlots];
constexpr size_t kChildren = 16;
std::atomic<pid_t> gChildren[kChildren];

int Watch(const std::string& path) {
  if (path.size() >= kPathBytes) return -1;
  for (size_t i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (gTemporaries[i].state.compare_exchange_strong(expected, kBusy)) {
      std::memcpy(gTemporaries[i].path, path.c_str(), path.size() + 1);
      gTemporaries[i].state.store(kLive);
      return static_cast<int>(i);
    }
  }
  return -1;  // more at once than ever happens: that one is left to the destructor
}

void Unwatch(int slot) {
  if (slot < 0) return;
  gTemporaries[slot].state.store(kBusy);
  gTemporaries[slot].state.store(kFree);
}

// Only async-signal-safe calls: kill, waitpid, unlink, sigaction, raise.
void OnEndingSignal(int sig) {
  const int savedErrno = errno;
  for (std::atomic<pid_t>& child : gChildren) {
    const pid_t pid = child.exchange(0);
    if (pid > 0) {
      kill(pid, SIGKILL);
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  for (PathSlot& slot : gTemporaries) {
    if (slot.state.load() == kLive) unlink(slot.path);
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(sig, &fallback, nullptr);
  errno = savedErrno;
  raise(sig);  // delivered when the handler returns: the process ends as it would have
}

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
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string tempPath = TempName(finalPath, serial++);
    // O_EXCL: never reuse or follow an existing name; 0666 lets the umask decide.
    const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return TempFile(finalPath, tempPath, fd, Watch(tempPath));
    if (errno != EEXIST) throw PreviewError("cannot write " + finalPath + ": " + Reason(errno));
  }
  throw PreviewError("cannot write " + finalPath + ": no free temporary name");
}

TempFile::TempFile(std::string finalPath, std::string tempPath, int fd, int slot)
    : finalPath_(std::move(finalPath)), tempPath_(std::move(tempPath)), fd_(fd), slot_(slot) {}

TempFile::TempFile(TempFile&& other) noexcept
    : finalPath_(std::move(other.finalPath_)),
      tempPath_(std::move(other.tempPath_)),
      fd_(std::exchange(other.fd_, -1)),
      committed_(std::exchange(other.committed_, true)),
      slot_(std::exchange(other.slot_, -1)) {}

TempFile::~TempFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_) unlink(tempPath_.c_str());
  Unwatch(slot_);
}

void TempFile::Close() {
  if (fd_ < 0) return;
  // Cleared before close is called, so a failed close is not repeated by the destructor.
  const int fd = std::exchange(fd_, -1);
  if (close(fd) != 0) throw PreviewError("cannot write " + finalPath_ + ": " + Reason(errno));
}

void TempFile::Commit() {
  Close();
  if (std::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
    throw PreviewError("cannot write " + finalPath_ + ": " + Reason(errno));
  }
  committed_ = true;
  Unwatch(std::exchange(slot_, -1));
}

void RemoveTemporariesOnSignals() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  // The signals whose default action ends the process and that a handler can catch;
  // a crash (SIGSEGV, SIGABRT) keeps its core dump untouched.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
                  SIGXFSZ, SIGVTALRM, SIGPROF}) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction handler {};
    handler.sa_handler = OnEndingSignal;
    sigfillset(&handler.sa_mask);  // one handler at a time, whichever signals arrive
    sigaction(sig, &handler, nullptr);
  }
}

void WatchChild(pid_t child) {
  for (std::atomic<pid_t>& slot : gChildren) {
    pid_t expected = 0;
    if (slot.compare_exchange_strong(expected, child)) return;
  }
}

void UnwatchChild(pid_t child) {
  for (std::atomic<pid_t>& slot : gChildren) {
    pid_t expected = child;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  // stat follows symbolic links, so a link and its target count as the same file. A path that does
  // not exist gives false.
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace peel_preview
