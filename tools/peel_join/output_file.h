// output_file.h - the joined file under a temporary name until it is complete.
//
//   CheckNotAnInput("out.mp4", clips);        // throws JoinError when out.mp4 is one of them
//   TempOutput temp("out.mp4");               // .out.mp4.peel-join-XXXXXX beside it; throws JoinError
//   ... write temp.Path() ...
//   temp.Commit();                            // renamed to out.mp4
//
// A TempOutput not committed removes its file when destroyed, and on SIGINT,
// SIGTERM or SIGHUP (which then end the process with 128 + the signal).
#pragma once

#include <string>
#include <vector>

namespace peel_join {

// The same file by device and inode, not by name.
void CheckNotAnInput(const std::string& out, const std::vector<std::string>& clips);

class TempOutput {
 public:
  explicit TempOutput(const std::string& finalPath);
  ~TempOutput();
  TempOutput(const TempOutput&) = delete;
  TempOutput& operator=(const TempOutput&) = delete;

  const std::string& Path() const { return path_; }
  void Commit();

 private:
  std::string finalPath_;
  std::string path_;
  bool committed_ = false;
};

}  // namespace peel_join
