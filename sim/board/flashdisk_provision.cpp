// What a new board's flash disk holds before anyone writes to it: the
// storage manager's profiles, the bootloader version the bootloader left in
// the registry, the image identifier of the operating system's build.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "board/board.h"
#include "board/flashdisk.h"
#include "os/files_api.h"

namespace sim::board {
namespace {

constexpr char kRegistry[] =
    "\n"
    "[HKEY_LOCAL_MACHINE\\Platform]\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\System\\StorageManager\\Profiles\\SDMemory0]\n"
    "\"Name\"=\"SD Memory Card\"\n"
    "\"Folder\"=\"Storage Card\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\System\\StorageManager\\Profiles\\SDMemory1]\n"
    "\"Name\"=\"External Storage\"\n"
    "\"Folder\"=\"External Storage\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\System\\StorageManager\\Profiles\\RootSDCard]\n"
    "\"Name\"=\"Flashdisk\"\n"
    "\"Folder\"=\"FlashDisk\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\QMV\\BOOT]\n"
    "\"_Bootloader\"=\"1.4.2\"\n";

constexpr char kImageId[] = "KESTRA-CE7-20261201-0017\r\n";

std::string FlashdiskFolder() {
  std::string folder;
  for (const char16_t* c = kFlashdiskFolder; *c != 0; ++c) folder += static_cast<char>(*c);
  return folder;
}

}  // namespace

bool ClearFileSystem(const std::string& dir, std::string* error) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(dir) / "fs";
  std::error_code ec;
  auto fail = [&](const fs::path& what) {
    if (error != nullptr) *error = "cannot clear " + what.string() + ": " + ec.message();
    return false;
  };
  const fs::file_status root_status = fs::symlink_status(root, ec);
  if (!fs::exists(root_status)) return true;
  if (!fs::is_directory(root_status)) return fs::remove(root, ec) || !ec ? true : fail(root);
  // The folders every board has stay, emptied: removing a directory and
  // making it again costs the host's file system a wait for its journal.
  std::vector<fs::path> doomed;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code kind;
    const bool kept = (name == "windows" || name == FlashdiskFolder()) &&
                      fs::is_directory(it->symlink_status(kind));
    if (!kept) {
      doomed.push_back(it->path());
      continue;
    }
    for (fs::directory_iterator in(it->path(), ec), none; !ec && in != none; in.increment(ec)) {
      doomed.push_back(in->path());
    }
  }
  if (ec) return fail(root);
  for (const fs::path& p : doomed) {
    fs::remove_all(p, ec);
    if (ec) return fail(p);
  }
  return true;
}

void ProvisionStorage(std::string* registry) {
  ::unlink(FlashImagePath().c_str());
  *registry += kRegistry;
  const std::string root = sim::os::FileSystemRoot();
  ::mkdir((root + "/" + FlashdiskFolder()).c_str(), 0755);
  if (std::FILE* f = std::fopen((root + "/windows/uuidfile").c_str(), "wb")) {
    std::fwrite(kImageId, 1, sizeof kImageId - 1, f);
    std::fclose(f);
  }
}

}  // namespace sim::board
