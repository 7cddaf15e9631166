// kestra firmware: the image identifier, the bootloader version, and the
// bootloader and image regions of the flash disk copied to, written from and
// compared with files on the host.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "command.h"
#include "os/devices.h"
#include "os/files_api.h"
#include "platform/coredll.h"

namespace kestra_tool {
namespace {

namespace fs = std::filesystem;

const Command& FirmwareCommand();

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A folder of the board's file system where a host file is placed for the
// library (and a saved region picked up), removed again at the end.
class Staging {
 public:
  Staging() {
    const std::string name = "kestra-" + std::to_string(::getpid());
    host_ = sim::os::FileSystemRoot() + "/Temp/" + name;
    ce_ = u"\\Temp\\" + sim::os::Widen(name);
    std::error_code ec;
    fs::create_directories(host_, ec);
    ok_ = !ec;
  }
  ~Staging() {
    std::error_code ec;
    fs::remove_all(host_, ec);
  }
  bool ok() const { return ok_; }
  std::string Host(const char* leaf) const { return host_ + "/" + leaf; }
  std::u16string Ce(const char* leaf) const { return ce_ + u"\\" + sim::os::Widen(leaf); }

 private:
  std::string host_;
  std::u16string ce_;
  bool ok_ = false;
};

// Brings a host file into the board's file system: a second link to it when
// both lie on one file system, else a copy.
bool PlaceFile(const std::string& from, const std::string& to, std::string* why) {
  std::error_code ec;
  if (!fs::is_regular_file(from, ec)) {
    *why = from + ": no such file";
    return false;
  }
  fs::create_hard_link(from, to, ec);
  if (!ec) return true;
  fs::copy_file(from, to, ec);
  if (ec) *why = "cannot place " + from + " on the board: " + ec.message();
  return !ec;
}

// Takes a saved file out of the board's file system to the host path.
bool TakeFile(const std::string& from, const std::string& to, std::string* why) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return true;
  fs::copy_file(from, to, ec);
  if (ec) *why = "cannot write " + to + ": " + ec.message();
  return !ec;
}

// Runs a transfer; on a terminal a bar moves while it runs.
unsigned WithProgress(const std::string& label, unsigned (*call)(LPCWSTR), LPCWSTR path) {
  if (::isatty(STDOUT_FILENO) == 0) return call(path);
  std::atomic<bool> done{false};
  std::thread bar([&] {
    constexpr int kWidth = 30;
    int tick = 0;
    const auto start = std::chrono::steady_clock::now();
    while (!done.load()) {
      std::string cells(kWidth, ' ');
      const int at = tick % (2 * kWidth - 8);
      const int from = at < kWidth - 4 ? at : 2 * kWidth - 8 - at;
      for (int i = 0; i < 4; ++i) cells[from + i] = '#';
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf("\r%s [%s] %.1f s", label.c_str(), cells.c_str(), seconds);
      std::fflush(stdout);
      ++tick;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::printf("\r%s [%s] done  \n", label.c_str(), std::string(kWidth, '#').c_str());
  });
  const unsigned result = call(path);
  done = true;
  bar.join();
  return result;
}

int Id(bool json) {
  auto get = Export<unsigned(unsigned char*)>("GetImageId");
  if (!get) return Fail("the library lacks GetImageId");
  unsigned char id[64] = {};
  const unsigned result = get(id);
  const std::string text(reinterpret_cast<const char*>(id));
  if (json) {
    std::printf("{\"id\": %s, \"set\": %s}\n", result ? JsonText(text).c_str() : "null",
                result ? "true" : "false");
  } else if (result) {
    std::printf("%s\n", text.c_str());
  }
  return result ? 0 : Fail("firmware id: \\windows\\uuidfile cannot be read (\"not set\")");
}

int BootloaderVersion(bool json) {
  auto get = Export<unsigned(char16_t*)>("GetRegistryBootloaderVersion");
  if (!get) return Fail("the library lacks GetRegistryBootloaderVersion");
  char16_t version[100] = {};
  get(version);
  const std::string text = sim::os::Narrow(version);
  if (json) {
    std::printf("{\"bootloader_version\": %s}\n", JsonText(text).c_str());
  } else {
    std::printf("%s\n", text.empty() ? "(none recorded)" : text.c_str());
  }
  return 0;
}

int Transfer(const std::string& action, const std::string& region, const std::string& file) {
  const bool boot = region == "bootloader";
  const char* exports[3][2] = {{"SaveBootloaderToFile", "SaveImageToFile"},
                               {"UpdateBootloader", "UpdateImage"},
                               {"VerifyBootloader", "VerifyImage"}};
  const int which = action == "save" ? 0 : action == "update" ? 1 : 2;
  const char* name = exports[which][boot ? 0 : 1];
  auto call = Export<unsigned(LPCWSTR)>(name);
  if (!call) return Fail(std::string("the library lacks ") + name);
  Staging staging;
  if (!staging.ok()) return Fail("cannot make a folder in the board's file system");
  const char* leaf = boot ? "bootloader.bin" : "image.nb0";
  std::string why;
  std::error_code ec;
  if (which == 0) {
    if (fs::exists(file, ec)) return Fail(file + " exists already; a save makes a new file");
  } else if (!PlaceFile(file, staging.Host(leaf), &why)) {
    return Fail(why);
  }
  const std::u16string ce = staging.Ce(leaf);
  const unsigned result =
      boot ? call(ce.c_str()) : WithProgress(action + " image", call, ce.c_str());
  if (result != 1) {
    const char* what[] = {"the region could not be read or the file written",
                          "the file is not a whole region for it, or the disk refused it",
                          "the file differs from the stored region"};
    return Fail(std::string(name) + " reported failure: " + what[which]);
  }
  if (which == 0 && !TakeFile(staging.Host(leaf), file, &why)) return Fail(why);
  const char* done[] = {"saved to", "written from", "verified against"};
  std::printf("%s %s %s\n", region.c_str(), done[which], file.c_str());
  return 0;
}

int Firmware(const Args& all) {
  const Command& me = FirmwareCommand();
  bool json = false;
  Args args;
  for (const std::string& a : all) {
    if (a == "--json") {
      json = true;
    } else {
      args.push_back(a);
    }
  }
  if (args.empty()) return UsageError(me, "an action is needed");
  const std::string& action = args[0];
  if (action == "id" || action == "bootloader-version") {
    if (args.size() != 1) return UsageError(me, action + " takes no arguments");
    if (!LoadLibrary()) return 1;
    return action == "id" ? Id(json) : BootloaderVersion(json);
  }
  if (action != "save" && action != "update" && action != "verify") {
    return UsageError(me, "unknown action '" + action + "'");
  }
  if (args.size() != 3) return UsageError(me, action + " needs bootloader|image and a FILE");
  if (args[1] != "bootloader" && args[1] != "image") {
    return UsageError(me, "the region is bootloader or image, not '" + args[1] + "'");
  }
  if (json) return UsageError(me, "--json is for id and bootloader-version");
  if (!LoadLibrary()) return 1;
  return Transfer(action, args[1], args[2]);
}

KESTRA_COMMAND(
    {"firmware", "the image id, the bootloader version, and the firmware regions",
     "kestra firmware id|bootloader-version [--json] | "
     "save|update|verify bootloader|image FILE",
     Firmware,
     "id                  the operating system's image identifier (\\windows\\uuidfile)\n"
     "bootloader-version  the version the bootloader recorded in the registry\n"
     "save REGION FILE    copies the region to the new host file FILE\n"
     "update REGION FILE  writes FILE into the region (a bootloader is exactly\n"
     "                    524288 bytes; an image at most 98566144)\n"
     "verify REGION FILE  compares FILE with the region (an image with its start)\n"
     "REGION is bootloader or image. FILE is a host path; the command places it in\n"
     "the board's file system for the library. Image transfers show a bar on a\n"
     "terminal.\n"});

const Command& FirmwareCommand() {
  for (const Command& c : Commands()) {
    if (std::string(c.name) == "firmware") return c;
  }
  static const Command none{"firmware", "", "", nullptr};
  return none;
}

}  // namespace
}  // namespace kestra_tool
