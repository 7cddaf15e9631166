// Writing a firmware region without losing what it held: a module whose
// bootloader is torn halfway cannot boot again.
#pragma once

#include "platform/ce_types.h"
#include "storage/storage.h"

namespace kestra {

// What an update that failed left in the region, as the caller's last
// error: the old content, read back and found whole (nothing lost), or
// neither the new content nor the old (the region is damaged).
constexpr DWORD kRegionKept = ERROR_WRITE_FAULT;
constexpr DWORD kRegionDamaged = 1392;  // ERROR_FILE_CORRUPT

// Writes bytes of data (whole sectors) at offset start of the store, a
// piece at a time, each piece's old content read just before it is written;
// nothing is written over a piece whose old content could not be read. When
// a request fails, every piece written so far gets its old content back
// where the update changed it, and is read again to prove it. True only
// when the new content was written; else the last error is kRegionKept or
// kRegionDamaged. data does not keep its content: what was written of it
// is replaced by the region's old content.
bool WriteRegionKeepingOld(const FlashdiskStore& store, DWORD start, BYTE* data, DWORD bytes);

}  // namespace kestra
