// peel-preview: the page peel between two pictures, as PNG frames, a contact
// sheet and an animation. See --help.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "tools/peel_preview/preview_run.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return peel_preview::RunPreview(args, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
}
