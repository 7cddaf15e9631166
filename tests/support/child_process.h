// Runs a piece of a test in a child process: for process-wide state that
// never resets (the kernel bridge handle), and for two processes sharing one
// board. The child's gtest failures make it exit non-zero.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <new>

namespace kestra_test {

// Forks, runs body in the child and waits for it. Returns the child's exit
// status (0 when body ran without a failed expectation).
int RunInChild(const std::function<void()>& body);

// Starts body in a child and returns its pid without waiting.
int StartChild(const std::function<void()>& body);
int WaitChild(int pid);

// Words a test shares with the children it forks: a T of its own in memory
// mapped shared before the fork, made anew for each test.
template <class T>
class SharedWithChildren {
 public:
  SharedWithChildren() {
    void* p = ::mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) words_ = new (p) T{};
  }
  ~SharedWithChildren() {
    if (words_ != nullptr) ::munmap(words_, sizeof(T));
  }
  SharedWithChildren(const SharedWithChildren&) = delete;
  SharedWithChildren& operator=(const SharedWithChildren&) = delete;
  T* operator->() const { return words_; }

 private:
  T* words_ = nullptr;
};

// Waits until another process sets flag.
inline void WaitFor(const std::atomic<int>& flag) {
  while (flag.load() == 0) ::usleep(1000);
}

}  // namespace kestra_test
