// kestra stores: the board's storage-manager stores in the order the
// manager lists them, and that order.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "os/storage_manager.h"
#include "os/text.h"

namespace kestra_tool {
namespace {

// Shows or replaces the order of the stores on the attached board. List walks StoreOrder and looks
// each number up with Store, so a store left out of the order isn't shown. Order passes the
// numbers from the command line to SetStoreOrder. AddStores binds both commands to the shared
// options, and each attaches the board before it touches the stores.
struct Options {
  std::vector<unsigned> order;
  bool json = false;
} o;

std::string Text(const char16_t* wide) {
  return sim::os::ToUtf8(wide);
}

int List() {
  if (!AttachBoard()) return kExitFailed;
  const std::vector<unsigned> order = sim::os::StoreOrder();
  if (o.json) {
    Json list = Json::array();
    for (unsigned n : order) {
      const sim::os::StoreSpec& s = sim::os::Store(n);
      list.push_back({{"store", n},
                      {"device", Text(s.device)},
                      {"name", Text(s.name)},
                      {"profile", Text(s.profile)},
                      {"folder", Text(s.folder)},
                      {"attributes", sim::os::StoreAttributes(n)}});
    }
    return PrintJson(list);
  }
  for (unsigned n : order) {
    const sim::os::StoreSpec& s = sim::os::Store(n);
    // The quotes are added before padding, so they count towards the 18 columns: "Flashdisk" takes
    // 11 and gets 7 spaces. The temporary strings live until printf returns.
    std::printf("%u %-6s %-18s profile %-10s folder \\%s, attributes 0x%X\n", n,
                Text(s.device).c_str(), ("\"" + Text(s.name) + "\"").c_str(),
                Text(s.profile).c_str(), Text(s.folder).c_str(), sim::os::StoreAttributes(n));
  }
  return kExitDone;
}

int Order() {
  if (!AttachBoard()) return kExitFailed;
  // The parser has already refused numbers out of range, but it checks each one alone; a repeat
  // such as 0 0 is refused only here, as a usage error.
  if (!sim::os::SetStoreOrder(o.order)) {
    return UsageError("an order names each store at most once, by its number 0 to " +
                      std::to_string(sim::os::kStores - 1));
  }
  return kExitDone;
}

void AddStores(CLI::App& app) {
  CLI::App* stores = AddCommand(
      app, "stores", "the board's storage-manager stores, in the order they are listed", List);
  AddJson(stores, &o.json);
  stores->footer(
      "Stores: 0 the flash disk \"Flashdisk\", 1 an SD card, 2 \"External Storage\".\n"
      "A registry erase switches the partition of the first listed store named\n"
      "\"Flashdisk\" or \"External Storage\".");
  CLI::App* order = AddCommand(
      *stores, "order", "list the stores in this order (a store left out is not mounted)", Order);
  order->add_option("STORE", o.order, "store numbers, each at most once")
      ->check(CLI::Range(0u, sim::os::kStores - 1));
}
KESTRA_COMMAND(AddStores, "stores");

}  // namespace
}  // namespace kestra_tool
