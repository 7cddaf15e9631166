// The library's entry point: sets up the process-wide hardware state when a
// process attaches and takes it down when the process detaches.
#include "clocks/clock_tree.h"
#include "exports/export.h"
#include "frame/hardware.h"
#include "frame/kernel_bridge.h"
#include "pads/pad_database.h"
#include "power/regulator_set.h"
#include "storage/storage.h"

namespace kestra {
namespace {

void* MapBlock(const MappedBlock& block) {
  return OEM_MmMapIoSpace(block.physical, 0, block.size, 0);
}

void UnmapBlock(void*& base, const MappedBlock& block) {
  if (base == nullptr) return;
  OEM_MmUnmapIoSpace(base, block.size);
  base = nullptr;
}

// Whether this process's state is set up. A second attach without a detach
// between (a caller invoking the entry itself) would map the blocks again and
// lose the first mappings and objects, so it does nothing; so does a detach
// of a process that is not attached.
bool g_attached = false;

// The blocks as this entry mapped them. A caller may build a pad database on
// bases of its own (InitMx6Pad, InitOrvanePad) or change the exported base
// words; detach unmaps exactly these, each once, and never a caller's.
struct EntryMappings {
  void* iomuxc;
  void* gpio;
  void* ccm;
  void* analog;
  void* ocotp;
};
EntryMappings g_mapped = {};

void ProcessAttach() {
  if (g_attached) return;
  g_attached = true;
  const DWORD variant = ReadProcessorVariant();
  IomuxcBase = MapBlock(kIomuxcBlock);
  GpioBase = MapBlock(kGpioBlock);
  CcmBase = MapBlock(kCcmBlock);
  AnalogBase = MapBlock(kAnalogBlock);
  OcotpBase = MapBlock(kOcotpBlock);
  g_mapped = {IomuxcBase, GpioBase, CcmBase, AnalogBase, OcotpBase};
  const DWORD version = ReadModuleVersion();
  InitMx6Pad(variant, IomuxcBase, GpioBase, version);
  // The process-wide objects: allocated and constructed, then built on their
  // blocks; one whose allocation failed stays empty and is skipped.
  TheClockTree = CreateClockTree();
  TheRegulatorSet = CreateRegulatorSet();
  if (TheClockTree != nullptr) TheClockTree->Build(CcmBase);
  if (TheRegulatorSet != nullptr) TheRegulatorSet->Initialise(AnalogBase);
}

void ProcessDetach() {
  if (!g_attached) return;
  g_attached = false;
  // The objects hand back the bases they were built on before they go.
  if (TheClockTree != nullptr) CcmBase = TheClockTree->Base();
  if (TheRegulatorSet != nullptr) AnalogBase = TheRegulatorSet->Base();
  DestroyClockTree(TheClockTree);
  TheClockTree = nullptr;
  DestroyRegulatorSet(TheRegulatorSet);
  TheRegulatorSet = nullptr;
  DeInitMx6Pad(&IomuxcBase, &GpioBase);
  // Databases built by callers after the entry's own stay alive until now:
  // callers may still hold descriptors of them.
  pads::DestroyPadDatabases();
  UnmapBlock(g_mapped.analog, kAnalogBlock);
  UnmapBlock(g_mapped.ccm, kCcmBlock);
  UnmapBlock(g_mapped.iomuxc, kIomuxcBlock);
  UnmapBlock(g_mapped.gpio, kGpioBlock);
  UnmapBlock(g_mapped.ocotp, kOcotpBlock);
  IomuxcBase = GpioBase = CcmBase = AnalogBase = OcotpBase = nullptr;
  CloseFlashdiskStore();
}

}  // namespace
}  // namespace kestra

// The entry never fails the load: a block that does not map stays empty and
// every subsystem built on it reports itself unusable.
KESTRA_API BOOL WINAPI KestraDllEntry(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) kestra::ProcessAttach();
  if (reason == DLL_PROCESS_DETACH) kestra::ProcessDetach();
  return 1;
}
