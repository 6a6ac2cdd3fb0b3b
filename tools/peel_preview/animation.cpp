#include "tools/peel_preview/animation.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tools/peel_preview/output_files.h"
#include "tools/peel_preview/preview_options.h"

extern char** environ;

namespace peel_preview {

std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "";
  size_t start = 0;
  while (start <= folders.size()) {
    const size_t end = std::min(folders.find(':', start), folders.size());
    const std::string folder = end > start ? folders.substr(start, end - start) : ".";
    const std::string candidate = folder + "/" + program;
    struct stat info {};
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return "";
}

namespace {

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* Get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

std::string LastLine(const std::string& text) {
  size_t end = text.find_last_not_of("\r\n \t");
  if (end == std::string::npos) return "";
  const size_t start = text.find_last_of('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1) + 1);
}

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& argv, bool captureStdout) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    throw PreviewError("cannot run " + argv[0] + ": " + std::strerror(errno));
  }
  SpawnActions actions;
  const int captured = captureStdout ? STDOUT_FILENO : STDERR_FILENO;
  const int discarded = captureStdout ? STDERR_FILENO : STDOUT_FILENO;
  posix_spawn_file_actions_addopen(actions.Get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions.Get(), discarded, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(actions.Get(), pipeFds[1], captured);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0].c_str(), actions.Get(), nullptr, args.data(),
                                  environ);
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    throw PreviewError("cannot run " + argv[0] + ": " + std::strerror(spawned));
  }

  ProgramResult result{0, ""};
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.output.append(buffer, static_cast<size_t>(got));
  }
  close(pipeFds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

bool HasMp4Encoder(const std::string& ffmpeg) {
  const ProgramResult r = RunProgram({ffmpeg, "-hide_banner", "-encoders"}, true);
  return r.exitStatus == 0 && r.output.find(" libx264 ") != std::string::npos;
}

namespace {

// "file:" keeps ffmpeg from reading a protocol or an option into a user's path.
std::string FileUrl(const std::string& path) {
  return "file:" + std::filesystem::absolute(path).lexically_normal().string();
}

// In an image sequence pattern a literal % is written %%.
std::string EscapePercent(const std::string& text) {
  std::string escaped;
  for (char ch : text) {
    escaped += ch;
    if (ch == '%') escaped += '%';
  }
  return escaped;
}

void Encode(const std::string& ffmpeg, const std::string& folder, const std::string& pattern,
            int32_t frameCount, const std::string& outPath,
            const std::vector<std::string>& outputOptions) {
  TempFile temp = TempFile::Beside(outPath);
  temp.Close();
  std::vector<std::string> argv = {
      ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
      "-f", "image2", "-framerate", "15", "-start_number", "0",
      "-i", EscapePercent(FileUrl(folder)) + "/" + pattern,
      "-frames:v", std::to_string(frameCount)};
  argv.insert(argv.end(), outputOptions.begin(), outputOptions.end());
  argv.push_back(FileUrl(temp.Path()));
  const ProgramResult r = RunProgram(argv, false);
  if (r.exitStatus != 0) {
    const std::string why = LastLine(r.output);
    throw PreviewError("ffmpeg could not make " + outPath + " (exit " +
                       std::to_string(r.exitStatus) + (why.empty() ? "" : ": " + why) + ")");
  }
  temp.Commit();
}

}  // namespace

void MakeGif(const std::string& ffmpeg, const std::string& folder, const std::string& pattern,
             int32_t frameCount, const std::string& outPath) {
  // One palette for the whole clip, so the colours stay steady from frame to frame.
  Encode(ffmpeg, folder, pattern, frameCount, outPath,
         {"-vf", "split[a][b];[a]palettegen[p];[b][p]paletteuse", "-f", "gif"});
}

void MakeMp4(const std::string& ffmpeg, const std::string& folder, const std::string& pattern,
             int32_t frameCount, const std::string& outPath) {
  // 4:2:0 video needs even sides; pad by one row or column when odd.
  Encode(ffmpeg, folder, pattern, frameCount, outPath,
         {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
          "-f", "mp4"});
}

}  // namespace peel_preview
