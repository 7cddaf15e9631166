// Loads the module's ARM Kestra_App.dll with our own PE loader in an ARM
// Linux program under qemu-arm, beside the stand-in COREDLL.dll and
// I2CSDK.dll of the wine test (the same sources over arm/win32_shim.h), and
// runs the wine test's table of checks: at the preferred base, relocated
// (the preferred base taken first), with the stack 4 bytes off its 8-byte
// alignment (which a CE caller may leave), and in a process without the
// kernel bridge. Then the division helpers' table. Prints one line per
// failed check and a summary; exits 0 only when every check passed.
//
// Usage: qemu-arm -cpu cortex-a9 kestra_arm_loader_test Kestra_App.dll
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "arm/pe_loader.h"
#include "bridge_device.h"
#include "division_checks.h"
#include "loader_test.h"

extern "C" std::uint32_t kestra_stack_off_eight_sp;

namespace loader_test {
namespace {

enum class Run { kPreferred, kRelocated, kStackOffEight, kNoBridge };

struct Checks {
  HMODULE dll;
  DWORD image_size;
  bool bridge;
};

void RunChecks(void* argument) {
  const auto* c = static_cast<const Checks*>(argument);
  CheckExports(c->dll, c->image_size);
  if (c->bridge) {
    CheckCallsWithBridge(c->dll);
  } else {
    CheckCallsWithoutBridge(c->dll);
  }
}

void LoadRunUnload(const char* what, arm_loader::Image* image, Run run) {
  std::printf("%s\n", what);
  const int failures = Failures();
  const bool relocated = run == Run::kRelocated;
  const bool off_eight = run == Run::kStackOffEight;
  if (!Check(arm_loader::Map(image, !relocated), "the image cannot be mapped")) return;
  for (const std::string& problem : image->problems) Check(false, "%s", problem.c_str());
  const auto base = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(image->base));
  if (relocated) {
    Check(base != image->preferred, "mapped at its preferred base although it was taken");
  }
  Check(arm_loader::CallEntry(*image, 1, off_eight) == TRUE, "the entry's attach did not return 1");
  if (off_eight) {
    Check((kestra_stack_off_eight_sp & 7) == 4, "the entry was not called with the stack off 8");
  }
  const int blocks = run == Run::kNoBridge ? 0 : 5;
  Check(LiveMappings() == blocks, "after the attach %d mappings are live, not %d", LiveMappings(),
        blocks);
  // A thread of the process starts and ends: the entry changes nothing.
  BOOL thread_results[2] = {FALSE, FALSE};
  std::thread([&] {
    thread_results[0] = arm_loader::CallEntry(*image, 2, off_eight);
    thread_results[1] = arm_loader::CallEntry(*image, 3, off_eight);
  }).join();
  Check(thread_results[0] == TRUE && thread_results[1] == TRUE,
        "the entry's thread attach or detach did not return 1");
  Check(LiveMappings() == blocks, "a thread's attach and detach changed the mappings");

  Checks checks{image->base, image->size, run != Run::kNoBridge};
  if (off_eight) {
    arm_loader::CallWithStackOffEight(RunChecks, &checks);
  } else {
    RunChecks(&checks);
  }
  Check(arm_loader::CallEntry(*image, 0, off_eight) == TRUE, "the entry's detach did not return 1");
  Check(LiveMappings() == 0, "after the detach %d mappings are still live", LiveMappings());
  arm_loader::Unmap(image);
  std::printf("  %s\n", Failures() == failures ? "ok" : "FAILED");
}

void RunDivisionHelpers(arm_loader::Image* image) {
  std::printf("division helpers\n");
  if (!Check(arm_loader::Map(image, true), "the image cannot be mapped")) return;
  const auto at = [&](const char* name) -> std::uint32_t {
    const std::uint32_t rva = arm_loader::SymbolRva(*image, name);
    return rva == 0
               ? 0
               : static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(image->base)) + rva + 1;
  };
  CheckDivisionHelpers({at("__rt_udiv"), at("__rt_sdiv"), at("__rt_udiv64"), at("__rt_sdiv64")});
  arm_loader::Unmap(image);
}

}  // namespace
}  // namespace loader_test

int main(int argc, char** argv) {
  using namespace loader_test;
  // Unbuffered: a check that kills the process leaves the lines before it.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const char* path = argc > 1 ? argv[1] : "Kestra_App.dll";
  arm_loader::Image image;
  if (!arm_loader::ReadImage(path, &image)) {
    std::printf("FAIL: %s is no Thumb-2 CE image that can be read\n", path);
    return 1;
  }
  std::printf("%s: preferred base %#lx, %lu bytes\n", path,
              static_cast<unsigned long>(image.preferred), static_cast<unsigned long>(image.size));

  LoadRunUnload("load at the preferred base", &image, Run::kPreferred);

  void* want = reinterpret_cast<void*>(image.preferred);
  void* taken = mmap(want, image.size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (Check(taken == want, "cannot reserve the preferred base %#lx",
            static_cast<unsigned long>(image.preferred))) {
    LoadRunUnload("load relocated", &image, Run::kRelocated);
  }
  if (taken != MAP_FAILED) munmap(taken, image.size);

  LoadRunUnload("load with the stack 4 bytes off 8", &image, Run::kStackOffEight);

  SetEnvironmentVariableW(standin::kNoBridgeVariable, L"1");
  LoadRunUnload("load without the kernel bridge", &image, Run::kNoBridge);
  SetEnvironmentVariableW(standin::kNoBridgeVariable, nullptr);

  RunDivisionHelpers(&image);
  return Report();
}
