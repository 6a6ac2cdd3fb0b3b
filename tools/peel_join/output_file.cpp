/*
 * Lets a file be written beside its final name and moved there in one step. The constructor
 * creates it and then sets the handlers, Commit renames it, and the destructor removes it if
 * Commit did not succeed. gTempPath is the one slot shared with the signal handler, so a process
 * can have one live TempOutput at a time.
 */
#include "tools/peel_join/output_file.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/peel_join/join_options.h"

namespace peel_join {
namespace {

// The file a signal removes: written before the handlers are set, read only by them.
char gTempPath[4096];

// Only unlink and _exit are called, which POSIX allows in a signal handler. SIGINT is 2, so it
// ends with status 130.
extern "C" void OnSignal(int signal) {
  if (gTempPath[0] != '\0') unlink(gTempPath);
  _exit(128 + signal);
}

// Every signal whose default ends the process (those that only stop it, or
// are ignored, are left alone; SIGKILL cannot be caught).
void HandleSignals() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigfillset(&action.sa_mask);
  for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1,
                     SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ,
                     SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR, SIGSYS}) {
    sigaction(signal, &action, nullptr);
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaction(signal, &action, nullptr);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void CheckNotAnInput(const std::string& out, const std::vector<std::string>& clips) {
  struct stat target {};
  if (stat(out.c_str(), &target) != 0) return;
  if (S_ISDIR(target.st_mode)) throw JoinError("cannot write " + out + ": it is a folder");
  for (const std::string& clip : clips) {
    struct stat input {};
    // stat follows links, so a link to a clip counts as that clip.
    if (stat(clip.c_str(), &input) == 0 && input.st_dev == target.st_dev &&
        input.st_ino == target.st_ino) {
      throw JoinError("--out " + out + " is the input " + clip + "; give another file");
    }
  }
}

TempOutput::TempOutput(const std::string& finalPath) : finalPath_(finalPath) {
  std::string pattern = FolderOf(finalPath) + "/." + BaseOf(finalPath) + ".peel-join-XXXXXX";
  // The longest name has 4095 bytes, as the copy in gTempPath needs one more for the ending null;
  // a cut name would make the handler miss the file.
  if (pattern.size() >= sizeof gTempPath) throw JoinError("cannot write " + finalPath + ": name too long");
  const int fd = mkstemp(&pattern[0]);
  if (fd < 0) throw JoinError("cannot write " + finalPath + ": " + std::strerror(errno));
  close(fd);
  path_ = pattern;
  std::snprintf(gTempPath, sizeof gTempPath, "%s", path_.c_str());
  HandleSignals();
}

TempOutput::~TempOutput() {
  if (!committed_) {
    unlink(path_.c_str());
    gTempPath[0] = '\0';
  }
}

void TempOutput::Commit() {
  // A new file from mkstemp is private (0600); the result gets the usual mode.
  const mode_t mask = umask(0);
  // The mask can only be read by setting it, so the old one is put back at once. With a mask of
  // 022 the mode becomes 0644, set before the rename.
  umask(mask);
  chmod(path_.c_str(), 0666 & ~mask);
  if (std::rename(path_.c_str(), finalPath_.c_str()) != 0) {
    throw JoinError("cannot write " + finalPath_ + ": " + std::strerror(errno));
  }
  committed_ = true;
  gTempPath[0] = '\0';
}

}  // namespace peel_join
