// kestra feed FILE: time-stamped inputs played against the board's own
// clock, in the foreground or in the background (kestra feed --stop).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/codec.h"
#include "board/gpio_pins.h"
#include "board/power_supply.h"
#include "board/temperature.h"
#include "board/ttl_port.h"
#include "board_io.h"
#include "command.h"
#include "file_io.h"
#include "os/host_file.h"

namespace kestra_tool {
namespace {

// The pressure of a finger that touch press gives when none is named.
constexpr unsigned kTouchPressure = 2048;
// The longest the feed sleeps before it looks at the board's clock again:
// the time scale may change meanwhile.
constexpr std::uint64_t kLookAgainUs = 50000;

struct Options {
  std::string file;
  bool background = false;
  bool stop = false;
  bool json = false;
} o;

std::string PidFile() {
  return sim::board::Directory() + "/feed.pid";
}

// A process's start time in clock ticks since boot (0 when it is gone), so
// that a pid taken again by another process is not taken for the feed.
unsigned long long StartTime(long pid) {
  std::string stat;
  if (!sim::os::ReadHostFile("/proc/" + std::to_string(pid) + "/stat", &stat)) return 0;
  std::size_t at = stat.rfind(')');
  for (int field = 2; field < 22 && at != std::string::npos; ++field) at = stat.find(' ', at + 1);
  return at == std::string::npos ? 0 : std::strtoull(stat.c_str() + at + 1, nullptr, 10);
}

// The feed running on the board: its pid, or 0.
long RunningFeed() {
  std::string text;
  if (!sim::os::ReadHostFile(PidFile(), &text)) return 0;
  long pid = 0;
  unsigned long long start = 0;
  if (std::sscanf(text.c_str(), "%ld %llu", &pid, &start) != 2 || pid <= 0) return 0;
  return StartTime(pid) == start && start != 0 ? pid : 0;
}

bool WritePidFile() {
  const long pid = ::getpid();
  std::ofstream out(PidFile(), std::ios::trunc);
  out << pid << " " << StartTime(pid) << "\n";
  return static_cast<bool>(out);
}

void RemovePidFileIfMine() {
  if (RunningFeed() == ::getpid()) ::unlink(PidFile().c_str());
}

// The GPIO line behind each SODIMM pin the rows drive; false naming the
// line of a pin without one.
bool FindLines(const std::vector<IoRow>& rows, std::map<unsigned, unsigned>* lines,
               std::string* why) {
  bool any = false;
  for (const IoRow& r : rows) any = any || r.io == Io::kGpio;
  if (!any) return true;
  if (!LoadWithBlocks({"IOMUXC", "GPIO"})) return false;
  auto gpio_of = NeedExport<unsigned(unsigned)>("SPinGpio");
  if (gpio_of == nullptr) return false;
  for (const IoRow& r : rows) {
    if (r.io != Io::kGpio || lines->count(r.which) != 0) continue;
    const unsigned gpio = gpio_of(r.which);
    if (gpio == 0) {
      *why = o.file + ":" + std::to_string(r.line) + ": pin " + std::to_string(r.which) +
             " has no GPIO on this module";
      return false;
    }
    (*lines)[r.which] = gpio;
  }
  return true;
}

// One input applied, by the code the input's own command uses.
void Apply(const IoRow& r, const std::map<unsigned, unsigned>& lines) {
  switch (r.io) {
    case Io::kTemperature:
      sim::board::SetBoardTemperature(static_cast<std::int32_t>(r.value));
      break;
    case Io::kTouch:
      if (r.value < 0) {
        sim::board::ReleaseTouch();
      } else {
        sim::board::PressTouch(static_cast<std::uint32_t>(r.value >> 16),
                               static_cast<std::uint32_t>(r.value & 0xFFFF), kTouchPressure);
      }
      break;
    case Io::kAdc:
      sim::board::SetAuxInput(r.which, static_cast<std::uint32_t>(r.value));
      break;
    case Io::kGpio:
      sim::board::DrivePin(lines.at(r.which), r.value != 0);
      break;
    case Io::kTtl: {
      // One pin more driven; the others stay as they are driven.
      const sim::board::TtlDrive now = sim::board::TtlDriven();
      const auto bit = static_cast<std::uint16_t>(1u << r.which);
      sim::board::DriveTtlPins(
          static_cast<std::uint16_t>((now.value & ~bit) | (r.value != 0 ? bit : 0)),
          static_cast<std::uint16_t>(now.mask | bit));
      break;
    }
    case Io::kSupply:
      sim::board::ForceSupply(r.which, static_cast<std::uint32_t>(r.value));
      break;
    case Io::kBacklight:
    case Io::kCodec:
      break;
  }
}

void Play(const std::vector<IoRow>& rows, const std::map<unsigned, unsigned>& lines,
          std::uint64_t start) {
  for (const IoRow& r : rows) {
    const std::uint64_t due = r.time_ms * 1000;
    for (;;) {
      const std::uint64_t now = sim::board::NowMicroseconds() - start;
      if (now >= due) break;
      sim::board::SleepMicroseconds(std::min(due - now, kLookAgainUs));
    }
    if (IsInput(r.io)) Apply(r, lines);
  }
}

int Stop() {
  if (!o.file.empty()) return UsageError("--stop takes no FILE");
  if (!AttachBoard()) return kExitFailed;
  const long pid = RunningFeed();
  if (pid == 0) {
    ::unlink(PidFile().c_str());
    if (o.json) return PrintJson({{"stopped", false}, {"pid", nullptr}});
    std::printf("no feed is running on this board\n");
    return kExitDone;
  }
  if (::kill(static_cast<pid_t>(pid), SIGTERM) != 0) {
    return Fail("cannot stop the feed (pid " + std::to_string(pid) + "): " + std::strerror(errno));
  }
  for (int i = 0; i < 5000 && StartTime(pid) != 0; ++i) ::usleep(1000);
  ::unlink(PidFile().c_str());
  if (o.json) return PrintJson({{"stopped", true}, {"pid", pid}});
  std::printf("stopped the feed (pid %ld)\n", pid);
  return kExitDone;
}

int Feed() {
  if (o.stop) return Stop();
  if (o.file.empty()) return UsageError("FILE is needed (or --stop)");
  std::string text;
  std::string why;
  if (!ReadInput(o.file, &text, &why)) return Fail(why);
  std::vector<IoRow> rows;
  if (!ParseIoRows(text, o.file, &rows, &why)) return UsageError(why);
  if (!AttachBoard()) return kExitFailed;
  std::map<unsigned, unsigned> lines;
  if (!FindLines(rows, &lines, &why)) return why.empty() ? kExitFailed : UsageError(why);
  const std::size_t passed = static_cast<std::size_t>(
      std::count_if(rows.begin(), rows.end(), [](const IoRow& r) { return !IsInput(r.io); }));
  if (passed != 0) {
    std::fprintf(stderr,
                 "kestra: note: %zu rows are board outputs (backlight, codec), not inputs; the "
                 "feed passes over them\n",
                 passed);
  }
  const auto summary = [&](long pid) {
    Json fed = {{"file", o.file}, {"rows", rows.size()}, {"passed", passed}};
    if (pid != 0) fed["pid"] = pid;
    return fed;
  };
  const std::uint64_t start = sim::board::NowMicroseconds();
  if (!o.background) {
    Play(rows, lines, start);
    if (o.json) return PrintJson(summary(0));
    std::printf("fed %zu rows of %s\n", rows.size(), StreamName(o.file, "input").c_str());
    return kExitDone;
  }
  if (const long running = RunningFeed()) {
    return Fail("a feed is running on this board (pid " + std::to_string(running) +
                "); stop it with kestra feed --stop");
  }
  int ready[2];
  if (::pipe(ready) != 0)
    return Fail(std::string("cannot start the feed: ") + std::strerror(errno));
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return Fail(std::string("cannot start the feed: ") + std::strerror(errno));
  if (child == 0) {
    ::close(ready[0]);
    ::setsid();
    if (std::freopen("/dev/null", "r", stdin) == nullptr ||
        std::freopen("/dev/null", "w", stdout) == nullptr) {
      ::_exit(kExitFailed);
    }
    const char ok = WritePidFile() ? 1 : 0;
    const ssize_t told = ::write(ready[1], &ok, 1);
    ::close(ready[1]);
    if (ok == 0 || told != 1) ::_exit(kExitFailed);
    std::freopen("/dev/null", "w", stderr);
    Play(rows, lines, start);
    RemovePidFileIfMine();
    std::exit(kExitDone);
  }
  ::close(ready[1]);
  char ok = 0;
  const ssize_t heard = ::read(ready[0], &ok, 1);
  ::close(ready[0]);
  if (heard != 1 || ok == 0) {
    ::waitpid(child, nullptr, 0);
    return Fail("the feed could not start in the background (cannot write " + PidFile() + ")");
  }
  if (o.json) return PrintJson(summary(child));
  std::printf("feeding %zu rows of %s in the background (pid %d); stop with kestra feed --stop\n",
              rows.size(), StreamName(o.file, "input").c_str(), static_cast<int>(child));
  return kExitDone;
}

void AddFeed(CLI::App& app) {
  CLI::App* feed =
      AddCommand(app, "feed", "play time-stamped inputs against the board's clock", Feed);
  feed->add_option("FILE", o.file, "a CSV file: time_ms,input,value; - for standard input");
  feed->add_flag("--background", o.background,
                 "return at once and play the file in the background");
  feed->add_flag("--stop", o.stop, "stop the feed running in the background");
  AddJson(feed, &o.json);
  feed->footer(
      "Each row changes one input at time_ms of board time after the start (the\n"
      "board's time scale applies). Inputs and their values:\n"
      "  temperature   millidegrees Celsius, as kestra sensor temperature\n"
      "  touch         X:Y in raw counts (0 to 4095), or up\n"
      "  adc0..adc3    an auxiliary ADC input, 0 to 4095\n"
      "  gpio:PIN      0 or 1 applied to SODIMM pin PIN from outside\n"
      "  ttl:BIT       0 or 1 on the TTL port's input pin BIT (0 to 15)\n"
      "  supply:NAME   mV held on a rail from outside (NAME as kestra rails names\n"
      "                it, its first word, or its number)\n"
      "Rows of backlight and codec:REG (outputs, as kestra record writes them) are\n"
      "passed over. Every row is checked before the first is applied: a bad one is\n"
      "refused with its line. Example:\n"
      "  time_ms,input,value\n"
      "  0,temperature,45000\n"
      "  250,touch,2048:1024\n"
      "  500,touch,up\n"
      "--json prints the file, its rows and those passed over (and the pid of a\n"
      "feed in the background); with --stop, whether a feed was stopped and its pid.");
}
KESTRA_COMMAND(AddFeed, "feed");

}  // namespace
}  // namespace kestra_tool
