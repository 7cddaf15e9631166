// What a new board's flash disk holds before anyone writes to it: the
// storage manager's profiles, the bootloader version the bootloader left in
// the registry, the image identifier of the operating system's build.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "board/board.h"
#include "board/flashdisk.h"
#include "os/files_api.h"
#include "os/registry_api.h"

namespace sim::board {
namespace {

constexpr char kRegistry[] =
    "REGEDIT4\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Platform]\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\System\\StorageManager\\Profiles\\RootSDCard]\n"
    "\"Name\"=\"Flashdisk\"\n"
    "\"Folder\"=\"FlashDisk\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\QMV\\BOOT]\n"
    "\"_Bootloader\"=\"1.4.2\"\n";

constexpr char kImageId[] = "KESTRA-CE7-20261201-0017\r\n";

}  // namespace

void ProvisionStorage() {
  ::unlink(FlashImagePath().c_str());
  std::string error;
  if (!sim::os::RegistryImportText(kRegistry, &error)) {
    std::fprintf(stderr, "kestra: the flash disk's registry defaults: %s\n", error.c_str());
  }
  const std::string root = sim::os::FileSystemRoot();
  std::string folder = root + "/";
  for (const char16_t* c = kFlashdiskFolder; *c != 0; ++c) folder += static_cast<char>(*c);
  ::mkdir(folder.c_str(), 0755);
  if (std::FILE* f = std::fopen((root + "/windows/uuidfile").c_str(), "wb")) {
    std::fwrite(kImageId, 1, sizeof kImageId - 1, f);
    std::fclose(f);
  }
}

}  // namespace sim::board
