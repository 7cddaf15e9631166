// Processor identification by the main ID register.
#include "exports/export.h"
#include "platform/processor.h"
#include "system/processor_table.h"
#include "system/system.h"

namespace kestra {

const ProcessorRecord& FindProcessorRecord(DWORD main_id) {
  DWORD wanted = main_id;
  const ProcessorRecord* r = kProcessorTable;
  for (;; ++r) {
    // The sentinel switches to matching by part and variant only; the last
    // record ends the walk whatever is being matched.
    if (r->main_id == kMatchWithoutRevision) wanted &= ~kRevisionBits;
    if (r->main_id == kEndOfTable || r->main_id == wanted) return *r;
  }
}

}  // namespace kestra

using namespace kestra;

KESTRA_API DWORD WINAPI Read_Processor_Id(BYTE* record) {
  const ProcessorRecord& found = FindProcessorRecord(ReadMainIdRegister());
  if (record != nullptr) __builtin_memcpy(record, &found, sizeof found);
  return 1;
}
