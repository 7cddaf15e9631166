// kestra reset and kestra watchdog: the module's reset through the library
// (at once, or armed on the watchdog), and what the simulated watchdog made
// of it. The host is never reset: the board records the reset.
#include <cstdio>
#include <string>

#include "board/watchdog.h"
#include "command.h"

namespace kestra_tool {
namespace {

// Resets the module or arms its watchdog through the library, and reports what the board recorded.
// The two exports return nothing, so Reset judges success by the board's state after the call: an
// enabled watchdog, or a longer list of resets. Watchdog calls no export; it attaches to the board
// and prints the same state with the whole list. Both commands share the options o, PrintStatus
// and CauseText.
const char* CauseText(sim::board::ResetCause cause) {
  return cause == sim::board::ResetCause::kSoftware ? "software" : "watchdog";
}

// Time-out and remaining time are printed only while the watchdog is armed.
void PrintStatus(const sim::board::WatchdogStatus& w) {
  if (w.enabled) {
    std::printf("watchdog armed: time-out %llu us (WT %u), fires in %llu us\n",
                static_cast<unsigned long long>(w.timeout), w.timeout_field,
                static_cast<unsigned long long>(w.remaining));
  } else {
    std::printf("watchdog off\n");
  }
}

struct Options {
  bool clean = false;
  unsigned us = 0;
  bool json = false;
} o;
// Set by AddReset, which must run before Reset does. Reset asks whether the option was given,
// because its value cannot tell: --after 0 is accepted, and 0 is also the default of o.us.
CLI::Option* g_after = nullptr;

int Reset() {
  const bool after = g_after->count() > 0;
  if (!LoadLibrary()) return kExitFailed;
  // Both exports must be present, although a run calls just one of them.
  auto soft = NeedExport<void(unsigned)>("SoftReset");
  auto arm = NeedExport<void(unsigned)>("ResetAfter_us");
  if (soft == nullptr || arm == nullptr) return kExitFailed;
  // Taken before the call to tell a new reset from older ones: with 2 recorded before, still 2
  // afterwards is a failure, while 3 makes the last entry this command's.
  const std::size_t before = sim::board::Resets().size();
  if (after) {
    arm(o.us);
    const sim::board::WatchdogStatus w = sim::board::Watchdog();
    if (!w.enabled) return Fail("the watchdog was not armed");
    if (o.json) {
      return PrintJson({{"armed", true},
                        {"timeout_us", w.timeout},
                        {"timeout_field", w.timeout_field},
                        {"remaining_us", w.remaining}});
    }
    PrintStatus(w);
    return kExitDone;
  }
  soft(o.clean ? 1 : 0);
  const auto resets = sim::board::Resets();
  if (resets.size() == before) return Fail("the module did not reset");
  if (o.json) {
    // The cause and time come from the board's record; clean_boot only repeats what was asked for.
    return PrintJson({{"reset", true},
                      {"cause", CauseText(resets.back().cause)},
                      {"clean_boot", o.clean},
                      {"at_us", resets.back().at}});
  }
  std::printf("module reset (%s%s)\n", CauseText(resets.back().cause),
              o.clean ? ", clean boot asked for" : "");
  return kExitDone;
}

int Watchdog() {
  if (!AttachBoard()) return kExitFailed;
  const sim::board::WatchdogStatus w = sim::board::Watchdog();
  const auto resets = sim::board::Resets();
  if (o.json) {
    Json list = Json::array();
    for (const auto& r : resets) {
      list.push_back(
          {{"cause", CauseText(r.cause)}, {"at_us", r.at}, {"delay_us", r.delay}, {"pid", r.pid}});
    }
    // Unlike the text form, the JSON gives the time-out and remaining time even when the watchdog
    // is off, so read enabled first.
    return PrintJson({{"enabled", w.enabled},
                      {"timeout_us", w.timeout},
                      {"remaining_us", w.remaining},
                      {"services", w.services},
                      {"broken_sequences", w.broken},
                      {"resets", list}});
  }
  PrintStatus(w);
  std::printf("services %u, broken sequences %u\n", w.services, w.broken);
  for (const auto& r : resets) {
    std::printf("reset: %s at %llu us after %llu us (pid %u)\n", CauseText(r.cause),
                static_cast<unsigned long long>(r.at), static_cast<unsigned long long>(r.delay),
                r.pid);
  }
  return kExitDone;
}

void AddReset(CLI::App& app) {
  CLI::App* reset =
      AddCommand(app, "reset", "reset the module now, or arm the watchdog to reset it", Reset);
  auto* clean = reset->add_flag("--clean", o.clean, "ask for a clean boot next");
  g_after = AddNumber(reset, "--after", &o.us, 0, 0xFFFFFFFF,
                      "arm the watchdog: reset after US microseconds unless armed again")
                ->type_name("US");
  // ResetAfter_us takes only a time, so a clean boot asked for together with --after would be
  // dropped.
  g_after->excludes(clean);
  AddJson(reset, &o.json);
  reset->footer(
      "Without --after: SoftReset (with --clean: a clean boot next). With --after:\n"
      "ResetAfter_us US, which resets the module unless armed again in time.\n"
      "The simulated module records the reset; see kestra watchdog.");
  CLI::App* watchdog = AddCommand(
      app, "watchdog", "show the simulated watchdog and the resets it recorded", Watchdog);
  AddJson(watchdog, &o.json);
}
KESTRA_COMMAND(AddReset, "reset");

}  // namespace
}  // namespace kestra_tool
