/*
 * Forks, runs the body in the child and turns gtest failures there into exit status 1, which the
 * parent collects by pid.
 */
#include "support/child_process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestra_test {

int StartChild(const std::function<void()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    // Failures recorded before the fork count too, because the child inherits them.
    const bool failed = ::testing::Test::HasFailure();
    ::_exit(failed ? 1 : 0);
  }
  return pid;
}

int WaitChild(int pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child killed by signal 11 gives 139.
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

int RunInChild(const std::function<void()>& body) {
  return WaitChild(StartChild(body));
}

}  // namespace kestra_test
