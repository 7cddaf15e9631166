/*
 * Runs the tool as a child process and gathers its exit and its output for the tests. The child
 * writes to files in scratch, not to pipes, so long output cannot block it while the parent only
 * polls. Those files have fixed names and are truncated by each run, so runs at the same time need
 * different scratch directories.
 */
#include "tool_process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace kestra_test {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// For a caller that is not root this is its own id, and RunToolAs then skips the switch of user.
uid_t UnprivilegedUser() {
  return ::geteuid() == 0 ? 65534 : ::geteuid();
}

ToolOutcome RunTool(const std::vector<std::string>& args, const std::string& scratch, int seconds) {
  return RunToolAs(::geteuid(), args, scratch, seconds);
}

ToolOutcome RunToolAs(uid_t user, const std::vector<std::string>& args, const std::string& scratch,
                      int seconds) {
  const std::string out_path = scratch + "/tool.out";
  const std::string err_path = scratch + "/tool.err";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::unsetenv("KESTRA_BOARD");
    ::setenv("XDG_STATE_HOME", (scratch + "/state").c_str(), 1);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // Groups go first: after setuid the process would lack the right to change them. The output
    // files are already open, so the new user needs no write access to scratch.
    if (user != ::geteuid() &&
        (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)) {
      ::_exit(126);
    }
    std::vector<char*> argv{const_cast<char*>(KESTRA_TOOL)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(KESTRA_TOOL, argv.data());
    ::_exit(127);
  }
  ToolOutcome o;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      o.hung = true;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  o.exited = WIFEXITED(status);
  // A child killed by SIGKILL (9), as after a timeout, gives 137.
  o.status = o.exited ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  o.out = Slurp(out_path);
  o.err = Slurp(err_path);
  return o;
}

}  // namespace kestra_test
