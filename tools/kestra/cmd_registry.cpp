// kestra registry: saving the registry to its hive on the flash disk and
// erasing the saved hive, through the library as an application does.
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "board/disk_space.h"
#include "board/flashdisk.h"
#include "command.h"
#include "os/registry_api.h"

namespace kestra_tool {
namespace {

// What the hive file looks like now: absent, or its identity and time.
std::string HiveStamp(const std::string& path) {
  // A failed stat gives an empty stamp whatever the reason, so callers use empty() as their test
  // for "no hive there".
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "";
  // The stamp is only compared, never parsed. Inode, size and time down to the nanosecond together
  // tell a rewritten hive from the old one, even when both have the same length and fall within
  // the same second.
  return std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

// Whether the disk under the flash disk's folder lacks the room of a hive
// of the registry as it stands: whatever the writer does, it cannot have
// written one.
bool NoRoomForHive(const std::string& folder) {
  struct statvfs disk {};
  if (::statvfs(folder.c_str(), &disk) != 0) return false;
  const std::uint64_t room = std::uint64_t{disk.f_bavail} * disk.f_frsize;
  return room < sim::os::RegistryExportText().size();
}

int Registry(bool saving) {
  if (!LoadLibrary()) return kExitFailed;
  auto save = NeedExport<unsigned()>("Registry_Save");
  auto clear = NeedExport<unsigned()>("Registry_Clear");
  if (!save || !clear) return kExitFailed;
  // The exports report nothing: the hive files on the flash disk tell.
  const std::string folder = sim::board::FlashdiskHostFolder();
  const std::string dat = folder + "/Registry.dat";
  if (saving) {
    const std::string before = HiveStamp(dat);
    std::fprintf(stderr, "saving the registry (the registry writer has 10 s to answer)...\n");
    const unsigned result = save();
    const std::string after = HiveStamp(dat);
    if (after.empty() || after == before) {
      char text[16];
      std::snprintf(text, sizeof text, "0x%08X", result);
      const std::string head =
          std::string("registry save: result ") + text + ", but the registry writer wrote no hive";
      if (NoRoomForHive(folder)) return Fail(head + ": " + sim::board::NoSpaceMessage(folder));
      return Fail(head + " (it did not answer in time)");
    }
    std::printf("registry saved to \\%s\\Registry.dat\n",
                std::string(folder.substr(folder.rfind('/') + 1)).c_str());
    return kExitDone;
  }
  clear();
  if (!HiveStamp(dat).empty()) {
    return Fail(
        "registry clear: Registry.dat is still on the flash disk (no \"Flashdisk\" "
        "profile with a folder, or the partition stayed read-only)");
  }
  std::printf("saved registry erased (the last hive is kept as Registry.old)\n");
  return kExitDone;
}

void AddRegistry(CLI::App& app) {
  CLI::App* registry =
      AddGroup(app, "registry", "save the registry to the flash disk, or erase the saved one");
  registry->footer(
      "The writer's modes are board faults: registry-writer-late,\n"
      "registry-writer-silent (kestra board fault NAME on).");
  CLI::App* save = AddCommand(*registry, "save", "save the registry to the flash disk",
                              [] { return Registry(true); });
  save->footer(
      "Counts the save, lets the registry writer write the hive Registry.dat into the\n"
      "flash disk's folder (the previous one becomes Registry.bak) and waits up to\n"
      "10 s for its answer; fails when no new hive was written.");
  CLI::App* clear =
      AddCommand(*registry, "clear", "erase the saved registry", [] { return Registry(false); });
  clear->footer(
      "Renames Registry.dat to Registry.old and deletes Registry.bak, unlocking the\n"
      "read-only partition for it and locking it again.");
}
KESTRA_COMMAND(AddRegistry, "registry");

}  // namespace
}  // namespace kestra_tool
