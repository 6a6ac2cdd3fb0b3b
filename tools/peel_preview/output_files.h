// output_files.h - files written all at once: a temporary name, then rename.
//
//   TempFile t = TempFile::Beside("out/preview.gif");   // created, empty
//   ... write t.Path() ...
//   t.Commit();          // renames onto out/preview.gif; the destructor
//                        // removes the temporary file if Commit never ran
//
// After RemoveTemporariesOnSignals(), a signal that ends the process (Ctrl-C,
// kill, a closed terminal) kills the watched ffmpeg children and removes every
// temporary file not yet renamed: the files already renamed stay.
#pragma once

#include <sys/types.h>

#include <string>

namespace peel_preview {

class TempFile {
 public:
  // Creates a new empty file beside `finalPath` (same folder, hidden name).
  static TempFile Beside(const std::string& finalPath);
  TempFile(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile();

  const std::string& Path() const { return tempPath_; }
  int Descriptor() const { return fd_; }
  // Closes the descriptor; throws PreviewError naming the final path on failure.
  void Close();
  // Closes and renames onto the final path. Throws PreviewError.
  void Commit();

 private:
  TempFile(std::string finalPath, std::string tempPath, int fd, int slot);
  std::string finalPath_;
  std::string tempPath_;
  int fd_;
  bool committed_ = false;
  int slot_;  // where a signal handler finds tempPath_; -1 when it does not
};

// Installs the handlers (once; a signal the process ignores stays ignored).
void RemoveTemporariesOnSignals();
// A child that writes into a temporary file: a signal kills it before the file goes.
void WatchChild(pid_t child);
void UnwatchChild(pid_t child);

// True when both paths name one existing file (the same device and inode).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace peel_preview
