// peel-join: joins video clips one after another with a page peel at each join.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "tools/cli/command_line.h"
#include "tools/peel_join/join_options.h"
#include "tools/peel_join/join_run.h"

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_QUIET);  // the tool's own one-line messages instead
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (peel_cli::AnswersVersion("peel-join", args, std::cout)) return 0;
    const peel_join::JoinOptions options = peel_join::ParseJoinOptions(args);
    if (options.help) {
      std::fputs(peel_join::UsageText().c_str(), stdout);
      return 0;
    }
    const peel_join::JoinPlan plan = peel_join::PlanJoin(options);
    peel_join::RunJoin(options, plan);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "peel-join: %s\n", e.what());
    return 2;
  }
}
