/*
 * Encodes animated previews by piping raw frames into ffmpeg child processes, and works out the
 * sizes for them. GifEncoders::Start and Encoder::Mp4 build an argument vector and pass it to
 * Encoder::Start, which spawns the child with three pipes and two reader threads. The caller's
 * thread then writes frames with Feed while the threads collect stderr and the frame count. Finish
 * closes the input, reaps the child, joins the threads and only then reads the errors and commits
 * the temporary file. An encoder destroyed before that kills its child.
 */
#include "tools/peel_preview/animation.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

#include "tools/peel_preview/output_files.h"
#include "tools/peel_preview/preview_options.h"

extern char** environ;

namespace peel_preview {

std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "";
  size_t start = 0;
  // The test is <= so that an empty last entry is still visited: "/bin:" gives "/bin" and then,
  // with start at 5, the empty entry. An empty entry means the current folder, hence ".".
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

// Ties the file actions to a scope, so they are also destroyed when a failed spawn throws.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* Get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Trailing blanks and line ends are dropped before the search, so "a\nb\n" gives "b" and not an
// empty line. Text of blanks alone gives "".
std::string LastLine(const std::string& text) {
  size_t end = text.find_last_not_of("\r\n \t");
  if (end == std::string::npos) return "";
  const size_t start = text.find_last_of('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1) + 1);
}

}  // namespace

// Collects the output to its end before waiting for the exit status. The other way round, a
// program that fills the pipe would block on its write while this process waited for it to exit.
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
  // dup2 clears close-on-exec on the copy, so the child keeps this one descriptor while both
  // original pipe ends close at exec.
  posix_spawn_file_actions_adddup2(actions.Get(), pipeFds[1], captured);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t child = 0;
  const int spawned =
      posix_spawn(&child, argv[0].c_str(), actions.Get(), nullptr, args.data(), environ);
  // While this process held a write end, the read loop below would never see end of file.
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    // posix_spawn returns its error number, so errno is not consulted here.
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
  // A program killed by signal 9 is reported as 137.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

bool HasMp4Encoder(const std::string& ffmpeg) {
  const ProgramResult r = RunProgram({ffmpeg, "-hide_banner", "-encoders"}, true);
  // The spaces around the name keep libx264rgb from counting as a match.
  return r.exitStatus == 0 && r.output.find(" libx264 ") != std::string::npos;
}

// The height is rounded to the nearest pixel in whole numbers by adding half the divisor:
// 1920x1080 gives (2*1080*800 + 1920) / 3840 = 450. The products are 64-bit so that large frames
// do not overflow, and a very flat frame still keeps one row.
Size GifSize(Size frame) {
  if (frame.width <= kGifMaxWidth) return frame;
  const int64_t height =
      (2 * int64_t{frame.height} * kGifMaxWidth + frame.width) / (2 * frame.width);
  return {kGifMaxWidth, static_cast<int32_t>(std::max<int64_t>(1, height))};
}

// Both sides go through the same rounding, and the longest comes out as exactly 4096: 8192x4320
// becomes 4096x2160.
Size VideoSize(Size frame) {
  const int64_t w = frame.width, h = frame.height, longest = std::max(w, h);
  if (longest <= kVideoMaxSide) return frame;
  const auto scaled = [&](int64_t side) {
    return static_cast<int32_t>(
        std::max<int64_t>(1, (2 * side * kVideoMaxSide + longest) / (2 * longest)));
  };
  return {scaled(w), scaled(h)};
}

Size PaddedVideoSize(Size frame) {
  const Size video = VideoSize(frame);
  // 4:2:0 halves the colour planes each way, so an odd side gains one pixel: 853x480 becomes
  // 854x480. The limit still holds, because 4096 is itself even.
  return {video.width + (video.width & 1), video.height + (video.height & 1)};
}

namespace {

// "file:" keeps ffmpeg from reading a protocol or an option into a user's path.
std::string FileUrl(const std::string& path) {
  return "file:" + std::filesystem::absolute(path).lexically_normal().string();
}

// Everything up to the first input. The list ends with -i, so what With appends is a further input
// or output options. -nostdin matters because stdin carries frames, not key presses; -progress on
// pipe:1 feeds the reader thread in Encoder::Start, and the error log level keeps stderr to what
// Finish may quote.
std::vector<std::string> RawInput(const std::string& ffmpeg, Size size,
                                  const char* pixelFormat = "rgb24") {
  return {ffmpeg,
          "-nostdin",
          "-hide_banner",
          "-loglevel",
          "error",
          "-nostats",
          "-progress",
          "pipe:1",
          "-stats_period",
          "0.1",
          "-y",
          "-f",
          "rawvideo",
          "-pix_fmt",
          pixelFormat,
          "-video_size",
          std::to_string(size.width) + "x" + std::to_string(size.height),
          "-framerate",
          "15",
          "-i",
          "pipe:0"};
}

std::vector<std::string> With(std::vector<std::string> argv, const std::vector<std::string>& more) {
  argv.insert(argv.end(), more.begin(), more.end());
  return argv;
}

// Reads `fd` to its end, handing each piece to `take`; closes it.
void ReadAll(int fd, const std::function<void(const char*, size_t)>& take) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    take(buffer, static_cast<size_t>(got));
  }
  close(fd);
}

}  // namespace

GifEncoders GifEncoders::Start(const std::string& ffmpeg, Size size, const std::string& outPath) {
  int link[2];  // the palette, from the first ffmpeg to the second
  if (pipe2(link, O_CLOEXEC) != 0)
    throw PreviewError("cannot run " + ffmpeg + ": " + std::strerror(errno));
  GifEncoders both;
  // The palette encoder has no temporary file, since its output leaves through descriptor 3; its
  // first argument only names it in error messages. The constructor is private, which rules out
  // make_unique.
  both.palette.reset(new Encoder("the GIF's palette", std::nullopt));
  both.gif.reset(new Encoder(outPath, TempFile::Beside(outPath)));
  try {
    // stats_mode=full: the colours of all the samples together, as the whole clip has them.
    both.palette->Start(With(RawInput(ffmpeg, size), {"-vf", "palettegen=stats_mode=full", "-c:v",
                                                      "png", "-f", "image2pipe", "pipe:3"}),
                        link[1]);
    // Input 0 is the frames on stdin and input 1 the palette, the order in which paletteuse takes
    // them. If this start throws, `both` is destroyed and the palette's ffmpeg is killed with it.
    both.gif->Start(With(RawInput(ffmpeg, size),
                         {"-f", "png_pipe", "-i", "pipe:3", "-lavfi", "[0:v][1:v]paletteuse", "-f",
                          "gif", FileUrl(both.gif->temp_->Path())}),
                    link[0]);
  } catch (...) {
    close(link[0]), close(link[1]);
    throw;
  }
  // Each child has its own copy by now. A write end left open here would keep the GIF's ffmpeg
  // from seeing the end of the palette.
  close(link[0]), close(link[1]);
  return both;
}

std::unique_ptr<Encoder> Encoder::Mp4(const std::string& ffmpeg, Size size,
                                      const std::string& outPath) {
  std::unique_ptr<Encoder> encoder(new Encoder(outPath, TempFile::Beside(outPath)));
  // veryfast: a third of the default preset's time for a preview of about the same size.
  encoder->Start(
      With(RawInput(ffmpeg, size, "yuv420p"),
           {"-c:v", "libx264", "-preset", "veryfast", "-colorspace", "bt709", "-color_primaries",
            "bt709", "-color_trc", "bt709", "-f", "mp4", FileUrl(encoder->temp_->Path())}));
  return encoder;
}

Encoder::Encoder(const std::string& outPath, std::optional<TempFile> temp)
    : outPath_(outPath), temp_(std::move(temp)) {
  // ffmpeg opens the file by its path, so this process does not need it open.
  if (temp_) temp_->Close();
}

// The reader threads capture `this`, so an Encoder must stay at one address; the factories
// therefore hand it out by unique_ptr.
void Encoder::Start(std::vector<std::string> argv, int childFd3) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0)
    throw PreviewError("cannot run " + argv[0] + ": " + std::strerror(errno));
  // Stored at once so that the destructor closes it if a later step throws; the other pipe ends
  // are closed by hand on each failure path.
  input_ = in[1];
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    throw PreviewError("cannot run " + argv[0] + ": " + std::strerror(errno));
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(in[0]), close(out[0]), close(out[1]);
    throw PreviewError("cannot run " + argv[0] + ": " + std::strerror(errno));
  }
  SpawnActions actions;
  posix_spawn_file_actions_adddup2(actions.Get(), in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(actions.Get(), out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(actions.Get(), err[1], STDERR_FILENO);
  if (childFd3 >= 0) posix_spawn_file_actions_adddup2(actions.Get(), childFd3, 3);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int spawned =
      posix_spawn(&child_, argv[0].c_str(), actions.Get(), nullptr, args.data(), environ);
  // The child's ends must go: the readers reach end of file only when no writer is left, and a
  // write to ffmpeg's input fails, rather than blocking on a full pipe, only when no reader is
  // left.
  close(in[0]), close(out[1]), close(err[1]);
  if (spawned != 0) {
    // The pid is unspecified after a failed spawn, and the destructor kills any positive child_.
    child_ = -1;
    close(out[0]), close(err[0]);
    throw PreviewError("cannot run " + argv[0] + ": " + std::strerror(spawned));
  }
  WatchChild(child_);
  // stderr and stdout each get a thread, so neither pipe can fill and stall ffmpeg while Feed is
  // blocked on the input. errors_ has no lock because Finish reads it only after joining this
  // thread.
  errorReader_ = std::thread([this, fd = err[0]] {
    ReadAll(fd, [this](const char* text, size_t size) { errors_.append(text, size); });
  });
  // -progress writes "key=value" lines; frame=N counts the frames done.
  progressReader_ = std::thread([this, fd = out[0]] {
    // Reads may split a line anywhere, so the text is kept across pieces: "fra" followed by
    // "me=12\n" still stores 12.
    std::string line;
    ReadAll(fd, [this, &line](const char* text, size_t size) {
      for (size_t i = 0; i < size; ++i) {
        if (text[i] != '\n') {
          line += text[i];
          continue;
        }
        if (line.rfind("frame=", 0) == 0) encoded_ = std::atoi(line.c_str() + 6);
        line.clear();
      }
    });
  });
}

// A pipe may take only part of a frame, so the rest is offered again until all of it is written.
// The call blocks while the pipe is full, which holds the caller to ffmpeg's pace. Once broken_ is
// set, further frames are dropped.
void Encoder::Feed(const std::vector<uint8_t>& frame) {
  const uint8_t* bytes = frame.data();
  size_t left = frame.size();
  while (left > 0 && !broken_) {
    const ssize_t written = write(input_, bytes, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      broken_ = true;  // ffmpeg has gone; Finish reports why
      break;
    }
    bytes += written;
    left -= static_cast<size_t>(written);
  }
}

void Encoder::EndInput() {
  // The exchange makes a second call harmless: Finish calls this even when the caller already has.
  if (input_ >= 0) close(std::exchange(input_, -1));
}

void Encoder::Finish(const std::function<void()>& tick) {
  EndInput();
  int status = 0;
  // Polls every 10 ms instead of blocking, so that `tick` runs at once and then on every tenth
  // round.
  for (int32_t waits = 0;; ++waits) {
    const pid_t done = waitpid(child_, &status, WNOHANG);
    if (done == child_ || (done < 0 && errno != EINTR)) break;
    if (waits % 10 == 0) tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // child_ is cleared because a reaped pid may be reused, and the destructor would otherwise kill
  // it.
  UnwatchChild(std::exchange(child_, -1));
  errorReader_.join();
  progressReader_.join();
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (code != 0) {
    const std::string why = LastLine(errors_);
    throw PreviewError("ffmpeg could not make " + outPath_ + " (exit " + std::to_string(code) +
                       (why.empty() ? "" : ": " + why) + ")");
  }
  // Reached only after exit code 0; a failure throws above and leaves the output uncommitted.
  if (temp_) temp_->Commit();
}

// The kill comes before the joins: the readers end when the child's pipe ends close. A thread
// still joinable when destroyed would terminate the program.
Encoder::~Encoder() {
  if (input_ >= 0) close(input_);
  if (child_ > 0) {
    kill(child_, SIGKILL);
    while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
    }
    UnwatchChild(child_);
  }
  if (errorReader_.joinable()) errorReader_.join();
  if (progressReader_.joinable()) progressReader_.join();
}

}  // namespace peel_preview
