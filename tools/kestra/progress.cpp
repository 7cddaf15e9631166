// The progress bar of long transfers (see progress.h).
#include "progress.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace kestra_tool {
namespace {

std::string Mib(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

// One frame: the bar, the bytes, the percent and the rate so far.
std::string Frame(const std::string& label, std::uint64_t done, std::uint64_t total,
                  double seconds) {
  constexpr int kWidth = 30;
  if (done > total) done = total;
  const double part = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
  const int filled = static_cast<int>(part * kWidth);
  const std::string bar = std::string(filled, '#') + std::string(kWidth - filled, '.');
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  char text[160];
  std::snprintf(text, sizeof text, "%s [%s] %s / %s %3d %% %s/s", label.c_str(), bar.c_str(),
                Mib(done).c_str(), Mib(total).c_str(), static_cast<int>(part * 100),
                Mib(static_cast<std::uint64_t>(rate)).c_str());
  return text;
}

}  // namespace

unsigned WithProgress(const std::string& label, std::uint64_t total,
                      const std::function<std::uint64_t()>& probe,
                      const std::function<unsigned()>& transfer) {
  if (::isatty(STDERR_FILENO) == 0) return transfer();
  std::atomic<bool> done{false};
  const auto start = std::chrono::steady_clock::now();
  const auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::thread bar([&] {
    std::uint64_t best = 0;  // a probe that steps back (a request after another) keeps the bar
    while (!done.load()) {
      const std::uint64_t now = probe();
      if (now > best) best = now;
      std::fprintf(stderr, "\r%s", Frame(label, best, total, seconds()).c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const unsigned result = transfer();
  done = true;
  bar.join();
  std::fprintf(stderr, "\r%s\n",
               Frame(label, result != 0 ? total : probe(), total, seconds()).c_str());
  return result;
}

}  // namespace kestra_tool
