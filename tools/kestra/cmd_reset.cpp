// kestra reset and kestra watchdog: the module's reset through the library
// (at once, or armed on the watchdog), and what the simulated watchdog made
// of it. The host is never reset: the board records the reset.
#include <cstdio>
#include <string>

#include "board/watchdog.h"
#include "command.h"

namespace kestra_tool {
namespace {

const Command& Find(const char* name) {
  for (const Command& c : Commands()) {
    if (std::string(c.name) == name) return c;
  }
  static const Command none{"", "", "", nullptr};
  return none;
}

const char* CauseText(sim::board::ResetCause cause) {
  return cause == sim::board::ResetCause::kSoftware ? "software" : "watchdog";
}

void PrintStatus(const sim::board::WatchdogStatus& w) {
  if (w.enabled) {
    std::printf("watchdog armed: time-out %llu us (WT %u), fires in %llu us\n",
                static_cast<unsigned long long>(w.timeout), w.timeout_field,
                static_cast<unsigned long long>(w.remaining));
  } else {
    std::printf("watchdog off\n");
  }
}

int Reset(const Args& args) {
  const Command& me = Find("reset");
  bool clean = false;
  bool after = false;
  unsigned long long us = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--clean") {
      clean = true;
    } else if (args[i] == "--after" && i + 1 < args.size()) {
      if (!ParseNumber(args[++i], &us) || args[i][0] == '-' || us > 0xFFFFFFFFu) {
        return UsageError(me, "US is 0 to 4294967295 microseconds");
      }
      after = true;
    } else {
      return UsageError(me, "unknown argument or missing value: " + args[i]);
    }
  }
  if (after && clean) return UsageError(me, "--clean belongs to the immediate reset");
  if (!LoadLibrary()) return 1;
  auto soft = Export<void(unsigned)>("SoftReset");
  auto arm = Export<void(unsigned)>("ResetAfter_us");
  if (soft == nullptr || arm == nullptr) return Fail("the library lacks its reset exports");
  const std::size_t before = sim::board::Resets().size();
  if (after) {
    arm(static_cast<unsigned>(us));
    const sim::board::WatchdogStatus w = sim::board::Watchdog();
    PrintStatus(w);
    return w.enabled ? 0 : Fail("the watchdog was not armed");
  }
  soft(clean ? 1 : 0);
  const auto resets = sim::board::Resets();
  if (resets.size() == before) return Fail("the module did not reset");
  std::printf("module reset (%s%s)\n", CauseText(resets.back().cause),
              clean ? ", clean boot asked for" : "");
  return 0;
}

int Watchdog(const Args& args) {
  const Command& me = Find("watchdog");
  bool json = false;
  for (const std::string& a : args) {
    if (a != "--json") return UsageError(me, "unknown argument '" + a + "'");
    json = true;
  }
  if (!AttachBoard()) return 1;
  const sim::board::WatchdogStatus w = sim::board::Watchdog();
  const auto resets = sim::board::Resets();
  if (json) {
    std::printf(
        "{\"enabled\": %s, \"timeout_us\": %llu, \"remaining_us\": %llu, \"services\": %u, "
        "\"broken_sequences\": %u, \"resets\": [",
        w.enabled ? "true" : "false", static_cast<unsigned long long>(w.timeout),
        static_cast<unsigned long long>(w.remaining), w.services, w.broken);
    for (std::size_t i = 0; i < resets.size(); ++i) {
      std::printf("%s{\"cause\": \"%s\", \"at_us\": %llu, \"delay_us\": %llu, \"pid\": %u}",
                  i == 0 ? "" : ", ", CauseText(resets[i].cause),
                  static_cast<unsigned long long>(resets[i].at),
                  static_cast<unsigned long long>(resets[i].delay), resets[i].pid);
    }
    std::printf("]}\n");
    return 0;
  }
  PrintStatus(w);
  std::printf("services %u, broken sequences %u\n", w.services, w.broken);
  for (const auto& r : resets) {
    std::printf("reset: %s at %llu us after %llu us (pid %u)\n", CauseText(r.cause),
                static_cast<unsigned long long>(r.at), static_cast<unsigned long long>(r.delay),
                r.pid);
  }
  return 0;
}

KESTRA_COMMAND({"reset", "reset the module now, or arm the watchdog to reset it",
                "kestra reset [--clean] | reset --after US", Reset,
                "  Without --after: SoftReset (with --clean: a clean boot next). With --after:\n"
                "  ResetAfter_us US, which resets the module unless armed again in time.\n"
                "  The simulated module records the reset; see kestra watchdog.\n"});
KESTRA_COMMAND({"watchdog", "show the simulated watchdog and the resets it recorded",
                "kestra watchdog [--json]", Watchdog});

}  // namespace
}  // namespace kestra_tool
