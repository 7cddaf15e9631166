// The storage manager's stores on the board: the flash disk's store
// "Flashdisk" on "DSK1:", an SD card's store and an "External Storage" one,
// each with its partition "Part01" and its profile in the registry. The
// manager lists them in the order it mounted them, which a board can set.
#pragma once

#include <cstdint>
#include <vector>

namespace sim::os {

struct StoreSpec {
  const char16_t* device;   // the block device, "DSKn:"
  const char16_t* name;     // the store's name, also its profile's "Name"
  const char16_t* profile;  // its profile under System\StorageManager\Profiles
  const char16_t* folder;   // its partition's folder in the file system
};

// The board's stores, numbered as here; store 0 is the flash disk.
constexpr unsigned kStores = 3;
constexpr unsigned kFlashdiskStore = 0;
const StoreSpec& Store(unsigned n);

// The order the stores are listed in: store numbers, each at most once (a
// store left out is not mounted). False, changing nothing, for another list.
bool SetStoreOrder(const std::vector<unsigned>& order);
std::vector<unsigned> StoreOrder();

// Partition attributes of a store other than the flash disk (whose own live
// with the flash disk's settings).
std::uint32_t StoreAttributes(unsigned n);
void SetStoreAttributes(unsigned n, std::uint32_t attributes);

}  // namespace sim::os
