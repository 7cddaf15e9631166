// The kestra tool as a separate process with a time limit: a run that hangs
// is reported as such instead of holding up the suite.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kestra_test {

struct ToolOutcome {
  bool hung = false;    // still running at the time limit (then killed)
  bool exited = false;  // ended by exit (not by a signal)
  int status = -1;      // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Runs KESTRA_TOOL with args in a scratch directory of its own.
ToolOutcome RunTool(const std::vector<std::string>& args, const std::string& scratch,
                    int seconds = 30);

// A user without privileges: nobody when the tests run as root (whom no
// file mode keeps out), else the tests' own user.
uid_t UnprivilegedUser();
// RunTool as user (its group the same number), for files whose modes keep
// a user out.
ToolOutcome RunToolAs(uid_t user, const std::vector<std::string>& args, const std::string& scratch,
                      int seconds = 30);

}  // namespace kestra_test
