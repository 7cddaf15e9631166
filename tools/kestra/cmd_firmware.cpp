// kestra firmware: the image identifier, the bootloader version, and the
// bootloader and image regions of the flash disk copied to, written from and
// compared with files on the host.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "board/flashdisk.h"
#include "command.h"
#include "file_io.h"
#include "os/devices.h"
#include "os/files_api.h"
#include "platform/coredll.h"
#include "progress.h"
#include "storage/region_write.h"

namespace kestra_tool {
namespace {

namespace fs = std::filesystem;

// The operating-system image's region on the flash disk.
constexpr std::uint64_t kImageRegionBytes = 0x5E00000;

// A folder of the board's file system where a host file is placed for the
// library (and a saved region picked up), removed again at the end.
class Staging {
 public:
  // The process id in the folder name keeps two runs at the same time apart. One folder is
  // recorded in two notations: process 1234 gets /Temp/kestra-1234 below the board's root on the
  // host, and \Temp\kestra-1234 as the library sees it. A failure to create it does not throw, so
  // a caller has to test ok() before using either path.
  Staging() {
    const std::string name = "kestra-" + std::to_string(::getpid());
    host_ = sim::os::FileSystemRoot() + "/Temp/" + name;
    ce_ = u"\\Temp\\" + sim::os::Widen(name);
    std::error_code ec;
    fs::create_directories(host_, ec);
    ok_ = !ec;
  }
  // Deletes the folder with whatever is still in it, including a saved region that was copied out
  // rather than moved. The error_code overload is used because an exception must not leave a
  // destructor. Removing a hard link here leaves the user's own file in place.
  ~Staging() {
    std::error_code ec;
    fs::remove_all(host_, ec);
  }
  bool ok() const { return ok_; }
  // Host and Ce name the same file for the same leaf: Host for the calls made on the host, Ce for
  // the path passed to a library export.
  std::string Host(const char* leaf) const { return host_ + "/" + leaf; }
  std::u16string Ce(const char* leaf) const { return ce_ + u"\\" + sim::os::Widen(leaf); }

 private:
  // The host path with forward slashes; ce_ below holds the same folder in the board's notation.
  std::string host_;
  std::u16string ce_;
  bool ok_ = false;
};

// Brings a host file into the board's file system: a second link to it when
// both lie on one file system, else a copy.
// Only a regular file is taken: a FIFO or a device would block the copy or
// never end it.
bool PlaceFile(const std::string& from, const std::string& to, std::string* why) {
  std::error_code ec;
  const fs::file_status st = fs::status(from, ec);
  if (!fs::is_regular_file(st)) {
    if (st.type() == fs::file_type::not_found) {
      *why = from + ": no such file";
    } else if (ec) {
      *why = from + ": " + ec.message();
    } else {
      *why =
          from + (fs::is_directory(st) ? " is a directory, not a file" : " is not a regular file");
    }
    return false;
  }
  fs::create_hard_link(from, to, ec);
  if (!ec) return true;
  fs::copy_file(from, to, ec);
  if (ec == std::errc::no_space_on_device) {
    fs::remove(to, ec);
    *why = "no space left on the board's disk (" + to + ")";
    return false;
  }
  if (ec) *why = "cannot place " + from + " on the board: " + ec.message();
  return !ec;
}

// Takes a saved file out of the board's file system to the host path.
bool TakeFile(const std::string& from, const std::string& to, std::string* why) {
  std::error_code ec;
  // A rename cannot cross file systems, so the copy below covers a host path on another one; the
  // staged original then stays behind until the Staging destructor removes it. On POSIX a rename
  // replaces an existing target, which is why Transfer looks for the file before it starts a save.
  fs::rename(from, to, ec);
  if (!ec) return true;
  fs::copy_file(from, to, ec);
  if (ec) *why = "cannot write " + to + ": " + ec.message();
  return !ec;
}

// A zero result from the export means that no identifier is set. The JSON form is still printed
// then, with a null id and "set" false, and the command fails afterwards, so a script gets both
// the object and the exit status.
int Id(bool json) {
  auto get = NeedExport<unsigned(unsigned char*)>("GetImageId");
  if (!get) return kExitFailed;
  unsigned char id[64] = {};
  const unsigned result = get(id);
  const std::string text(reinterpret_cast<const char*>(id));
  if (json) {
    PrintJson({{"id", result ? Json(text) : Json(nullptr)}, {"set", result != 0}});
  } else if (result) {
    std::printf("%s\n", text.c_str());
  }
  return result ? kExitDone : Fail("firmware id: \\windows\\uuidfile cannot be read (\"not set\")");
}

int BootloaderVersion(bool json) {
  auto get = NeedExport<unsigned(char16_t*)>("GetRegistryBootloaderVersion");
  if (!get) return kExitFailed;
  // The buffer starts zeroed and the export's result is not looked at, so an empty string is what
  // stands for no recorded version. Text output replaces it with "(none recorded)"; JSON keeps the
  // empty string.
  char16_t version[100] = {};
  get(version);
  const std::string text = sim::os::Narrow(version);
  if (json) return PrintJson({{"bootloader_version", text}});
  std::printf("%s\n", text.empty() ? "(none recorded)" : text.c_str());
  return kExitDone;
}

int Transfer(const std::string& action, const std::string& region, const std::string& file) {
  const bool boot = region == "bootloader";
  const char* exports[3][2] = {{"SaveBootloaderToFile", "SaveImageToFile"},
                               {"UpdateBootloader", "UpdateImage"},
                               {"VerifyBootloader", "VerifyImage"}};
  const int which = action == "save" ? 0 : action == "update" ? 1 : 2;
  const char* name = exports[which][boot ? 0 : 1];
  auto call = NeedExport<unsigned(LPCWSTR)>(name);
  if (!call) return kExitFailed;
  Staging staging;
  if (!staging.ok()) return Fail("cannot make a folder in the board's file system");
  const char* leaf = boot ? "bootloader.bin" : "image.nb0";
  std::string why;
  std::error_code ec;
  if (which == 0 && IsStandardStream(file)) {
    // Saved to standard output once the library wrote the file.
  } else if (which != 0 && IsStandardStream(file)) {
    if (!CopyStandardInput(staging.Host(leaf), &why)) return Fail(why);
  } else if (which == 0) {
    if (fs::is_directory(file, ec)) return Fail(file + " is a directory; FILE names a new file");
    if (fs::exists(file, ec)) return Fail(file + " exists already; a save makes a new file");
  } else if (!PlaceFile(file, staging.Host(leaf), &why)) {
    return Fail(why);
  }
  const std::u16string ce = staging.Ce(leaf);
  // An image transfer moves up to 94 MiB: on a terminal a bar shows the
  // bytes the flash disk has moved for this process's request so far, of
  // the whole region (save) or of the file (update, verify).
  std::uint64_t total = kImageRegionBytes;
  if (which != 0) {
    std::error_code size_error;
    total = fs::file_size(staging.Host(leaf), size_error);
    if (size_error) total = 0;
  }
  // An update reads each piece of the region's old content just before it
  // writes the piece, and may put old content back after a failure: the
  // bar counts what this process's requests in the transfer's own
  // direction move from the call on, up to the first that fails.
  const bool writes = which == 1;
  sim::board::StartFlashCount();
  const auto moved = [writes] { return sim::board::FlashCount(writes); };
  const auto transfer = [&] { return call(ce.c_str()); };
  const unsigned result =
      boot ? transfer() : WithProgress(action + " image", total, moved, transfer);
  const unsigned error = result == 1 ? 0 : GetLastError();
  if (result != 1 && which == 1 && error == kestra::kRegionDamaged) {
    return Fail(std::string(name) +
                " failed partway and the old content could not be put back: the " + region +
                " region is damaged");
  }
  if (result != 1) {
    const char* what[] = {"the region could not be read or the file written",
                          "the file is not a whole region for it, or the disk refused it (the "
                          "region keeps its old content)",
                          "the file differs from the stored region"};
    return Fail(std::string(name) + " reported failure: " + what[which]);
  }
  const bool to_stdout = which == 0 && IsStandardStream(file);
  if (to_stdout && !CopyToStandardOutput(staging.Host(leaf), &why)) return Fail(why);
  if (which == 0 && !to_stdout && !TakeFile(staging.Host(leaf), file, &why)) return Fail(why);
  const char* done[] = {"saved to", "written from", "verified against"};
  const std::string name_of_file = StreamName(file, which == 0 ? "output" : "input");
  // Standard output carries the region itself when saved there.
  std::fprintf(to_stdout ? stderr : stdout, "%s %s %s\n", region.c_str(), done[which],
               name_of_file.c_str());
  return kExitDone;
}

// One instance serves all the subcommands: save, update and verify bind the same region and file,
// and the two query commands share json.
struct Options {
  std::string region;
  std::string file;
  bool json = false;
} o;

void AddFirmware(CLI::App& app) {
  CLI::App* firmware =
      AddGroup(app, "firmware", "the image id, the bootloader version, and the firmware regions");
  firmware->footer(
      "REGION is bootloader or image. FILE is a host path; the command places it in\n"
      "the board's file system for the library. Image transfers show a bar on a\n"
      "terminal (standard error): the bytes the flash disk has read or written for\n"
      "the library of the total, the percent and the rate.");
  CLI::App* id = AddCommand(*firmware, "id",
                            "the operating system's image identifier (\\windows\\uuidfile)", [] {
                              if (!LoadLibrary()) return kExitFailed;
                              return Id(o.json);
                            });
  AddJson(id, &o.json);
  CLI::App* version = AddCommand(*firmware, "bootloader-version",
                                 "the version the bootloader recorded in the registry", [] {
                                   if (!LoadLibrary()) return kExitFailed;
                                   return BootloaderVersion(o.json);
                                 });
  AddJson(version, &o.json);
  const struct {
    const char* name;
    const char* summary;
  } transfers[] = {
      {"save", "copy the region to the new host file FILE"},
      {"update",
       "write FILE into the region (a bootloader is exactly 524288 bytes; an image at most "
       "98566144)"},
      {"verify", "compare FILE with the region (an image with its start)"},
  };
  for (const auto& t : transfers) {
    const std::string action = t.name;
    CLI::App* c = AddCommand(*firmware, t.name, t.summary, [action] {
      if (!LoadLibrary()) return kExitFailed;
      return Transfer(action, o.region, o.file);
    });
    c->add_option("REGION", o.region, "bootloader or image")
        ->required()
        ->check(CLI::IsMember({"bootloader", "image"}));
    c->add_option("FILE", o.file, "a host path; - for standard output (save) or input")->required();
  }
}
KESTRA_COMMAND(AddFirmware, "firmware");

}  // namespace
}  // namespace kestra_tool
