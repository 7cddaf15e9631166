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

// Writes bytes of data (whole sectors) at offset start of the store. The
// region's old content is read first; nothing is written when it cannot
// be. When the write fails, the sectors it changed get their old content
// back and the region is read again to prove it. True only when the new
// content was written; else the last error is kRegionKept or
// kRegionDamaged. data is used as scratch once the write has failed.
bool WriteRegionKeepingOld(const FlashdiskStore& store, DWORD start, BYTE* data, DWORD bytes);

}  // namespace kestra
