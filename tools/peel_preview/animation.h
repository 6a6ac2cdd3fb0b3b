// animation.h - the animated previews, made by the ffmpeg command.
//
//   std::string ffmpeg = FindOnPath("ffmpeg");     // "" when absent
//   MakeGif(ffmpeg, "out", "frame_%03d.png", 30, "out/preview.gif");
//
// ffmpeg runs from an argument vector, never through a shell. Each output is
// written under a temporary name and renamed into place. Failures throw
// PreviewError with one line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace peel_preview {

// Full path of an executable named `program` in a folder of PATH, or "".
std::string FindOnPath(const std::string& program);

struct ProgramResult {
  int exitStatus;      // the program's exit code; 128 + signal when killed
  std::string output;  // what it wrote to the captured stream
};

// Runs `argv` (argv[0] a full path) with stdin from /dev/null, capturing its
// stdout (captureStdout) or its stderr; the other stream is discarded.
ProgramResult RunProgram(const std::vector<std::string>& argv, bool captureStdout);

// True when this ffmpeg lists the H.264 encoder the MP4 needs.
bool HasMp4Encoder(const std::string& ffmpeg);

// `pattern` is a printf-style frame name in `folder` (e.g. frame_%03d.png),
// numbered from 0; exactly `frameCount` frames are used.
void MakeGif(const std::string& ffmpeg, const std::string& folder, const std::string& pattern,
             int32_t frameCount, const std::string& outPath);
void MakeMp4(const std::string& ffmpeg, const std::string& folder, const std::string& pattern,
             int32_t frameCount, const std::string& outPath);

}  // namespace peel_preview
