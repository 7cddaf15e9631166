// kestra registry: saving the registry to its hive on the flash disk and
// erasing the saved hive, through the library as an application does.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "board/flashdisk.h"
#include "command.h"

namespace kestra_tool {
namespace {

const Command& RegistryCommand();

// What the hive file looks like now: absent, or its identity and time.
std::string HiveStamp(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "";
  return std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

int Registry(const Args& args) {
  const Command& me = RegistryCommand();
  if (args.size() != 1) return UsageError(me, "one action: save or clear");
  const std::string& action = args[0];
  if (action != "save" && action != "clear") {
    return UsageError(me, "unknown action '" + action + "'");
  }
  if (!LoadLibrary()) return 1;
  auto save = Export<unsigned()>("Registry_Save");
  auto clear = Export<unsigned()>("Registry_Clear");
  if (!save || !clear) return Fail("the library lacks its registry exports");
  // The exports report nothing: the hive files on the flash disk tell.
  const std::string folder = sim::board::FlashdiskHostFolder();
  const std::string dat = folder + "/Registry.dat";
  if (action == "save") {
    const std::string before = HiveStamp(dat);
    std::printf("saving the registry (the registry writer has 10 s to answer)...\n");
    std::fflush(stdout);
    const unsigned result = save();
    const std::string after = HiveStamp(dat);
    if (after.empty() || after == before) {
      char text[16];
      std::snprintf(text, sizeof text, "0x%08X", result);
      return Fail(std::string("registry save: result ") + text +
                  ", but the registry writer wrote no hive (it did not answer in time)");
    }
    std::printf("registry saved to \\%s\\Registry.dat\n",
                std::string(folder.substr(folder.rfind('/') + 1)).c_str());
    return 0;
  }
  clear();
  if (!HiveStamp(dat).empty()) {
    return Fail(
        "registry clear: Registry.dat is still on the flash disk (no \"Flashdisk\" "
        "profile with a folder, or the partition stayed read-only)");
  }
  std::printf("saved registry erased (the last hive is kept as Registry.old)\n");
  return 0;
}

KESTRA_COMMAND({"registry", "save the registry to the flash disk, or erase the saved one",
                "kestra registry save|clear", Registry,
                "save   counts the save, lets the registry writer write the hive\n"
                "       Registry.dat into the flash disk's folder (the previous one becomes\n"
                "       Registry.bak) and waits up to 10 s for its answer; fails when no new\n"
                "       hive was written.\n"
                "clear  renames Registry.dat to Registry.old and deletes Registry.bak,\n"
                "       unlocking the read-only partition for it and locking it again.\n"
                "The writer's modes are board faults: registry-writer-late,\n"
                "registry-writer-silent (kestra board fault NAME on).\n"});

const Command& RegistryCommand() {
  for (const Command& c : Commands()) {
    if (std::string(c.name) == "registry") return c;
  }
  static const Command none{"registry", "", "", nullptr};
  return none;
}

}  // namespace
}  // namespace kestra_tool
