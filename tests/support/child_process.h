// Runs a piece of a test in a child process: for process-wide state that
// never resets (the kernel bridge handle), and for two processes sharing one
// board. The child's gtest failures make it exit non-zero.
#pragma once

#include <functional>

namespace kestra_test {

// Forks, runs body in the child and waits for it. Returns the child's exit
// status (0 when body ran without a failed expectation).
int RunInChild(const std::function<void()>& body);

// Starts body in a child and returns its pid without waiting.
int StartChild(const std::function<void()>& body);
int WaitChild(int pid);

}  // namespace kestra_test
