// SetOperatingPoint: moves the CPU to a new clock rate with the core
// voltages that rate needs, or prepares the board and asks the system to
// power off. Voltage goes up before the clock does and comes down after it;
// the PMIC rails stay 125 mV above the on-chip targets they feed.
#include "clocks/clock_tree.h"
#include "display/backlight.h"
#include "exports/export.h"
#include "i2c/i2c.h"
#include "platform/coredll.h"
#include "power/operating_points.h"
#include "power/regulator_set.h"

namespace kestra {
namespace {

constexpr int kHighestPriority = 0;
constexpr DWORD kNoRate = 0;

// A PMIC rail that was asked for a voltage reads back at least that voltage;
// a rail the module cannot adjust (the 'mx6x' SoC rail shares the core
// rail's regulator) has nothing to prove.
bool Reached(DeviceRail& rail, DWORD millivolts) {
  return !rail.Adjustable() || rail.GetVoltage() >= millivolts;
}

// Sets the four rails for CPU rate f and VPU rate v. False when a PMIC rail
// that had to rise did not: the on-chip targets are then left as they were,
// and the caller must not raise the clock.
bool ApplyOperatingVoltages(RegulatorSet& set, DWORD f, DWORD v) {
  DeviceRail& core = set.Core();
  DeviceRail& soc = set.Soc();
  OnChipRail& arm_cap = set.ArmCap();
  OnChipRail& soc_cap = set.SocCap();
  DWORD a = arm_cap.GetVoltage();
  DWORD s = soc_cap.GetVoltage();
  if (a == kOnChipBypassReading || s == kOnChipBypassReading) {
    // In bypass the core sees the PMIC rails themselves; raise them above
    // what the regulators will take over at, then let each regulator take
    // over at the voltage its supply delivered.
    const DWORD k = core.GetVoltage();
    const DWORD q = soc.GetVoltage();
    soc.SetVoltage(s + opp::kHeadroom);
    core.SetVoltage(a + opp::kHeadroom);
    if (!Reached(soc, s + opp::kHeadroom) || !Reached(core, a + opp::kHeadroom)) {
      // Still in bypass, the core would see a rail that did rise: both go
      // back to the voltages the core ran on before.
      soc.SetVoltage(q);
      core.SetVoltage(k);
      return false;
    }
    Sleep(opp::kSettleMs);
    soc_cap.SetVoltage(q);
    arm_cap.SetVoltage(k);
    a = k;
    s = q;
  }
  const DWORD k = core.GetVoltage();
  const DWORD q = soc.GetVoltage();
  const opp::Targets t = opp::TargetsFor(f, v);
  const DWORD k_new = t.arm + opp::kHeadroom;
  const DWORD q_new = t.soc + opp::kHeadroom;
  if (q_new > q) soc.SetVoltage(q_new);
  if (k_new > k) core.SetVoltage(k_new);
  if ((q_new > q && !Reached(soc, q_new)) || (k_new > k && !Reached(core, k_new))) return false;
  Sleep(opp::kSettleMs);
  if (t.soc > s) soc_cap.SetVoltage(t.soc);
  if (t.arm != a) arm_cap.SetVoltage(t.arm);
  if (t.soc < s) soc_cap.SetVoltage(t.soc);
  Sleep(opp::kSettleMs);
  if (k_new < k) core.SetVoltage(k_new);
  if (q_new < q) soc.SetVoltage(q_new);
  return true;
}

struct Clocks {
  ClockNode* pll1;
  ClockNode* cpu;
  ClockNode* vpu;
};

// The clock nodes and rails to work on; false when the tree or the set is
// missing or its register block is not mapped.
bool Usable(Clocks* clocks, RegulatorSet** set) {
  ClockTree* tree = TheClockTree;
  RegulatorSet* rails = TheRegulatorSet;
  if (tree == nullptr || tree->Base() == nullptr) return false;
  if (rails == nullptr || rails->Base() == nullptr) return false;
  clocks->pll1 = tree->NodeAt(clocks::kPll1Index);
  clocks->cpu = tree->NodeAt(clocks::kCpuClockIndex);
  clocks->vpu = tree->NodeAt(clocks::kVpuClockIndex);
  *set = rails;
  return clocks->pll1 != nullptr && clocks->cpu != nullptr && clocks->vpu != nullptr;
}

// Moves PLL1 to the rate f runs from. Before PLL1 speeds up, the CPU divider
// takes the count f will need, so that the old divider never passes the
// faster PLL1 on to a CPU whose voltage was set for f.
void SetCpuClock(const Clocks& c, DWORD f, DWORD cpu_rate, DWORD pll1_rate) {
  const DWORD wanted = opp::Pll1For(f);
  if (wanted > pll1_rate) {
    DWORD count = wanted / f;
    if (count > opp::kLargestCpuDivider) count = opp::kLargestCpuDivider;
    if (count == 0) count = 1;
    const DWORD present = cpu_rate == 0 ? 1 : pll1_rate / cpu_rate;
    if (count > present) c.cpu->SetRate(count);
  }
  if (wanted != pll1_rate) c.pll1->SetRate(wanted);
  c.cpu->SetRate(f);
}

void PowerOff(RegulatorSet& set, const Clocks& c) {
  SetBacklightIntensity(0, 0);
  Sleep(opp::kBacklightOffMs);
  c.vpu->SetRate(0);
  c.pll1->SetRate(opp::kOscillator);
  ApplyOperatingVoltages(set, opp::kOscillator, 0);
  GwesPowerOffSystem();
}

// The change itself, with the module to this caller; returns the CPU rate
// found on entry.
DWORD Change(RegulatorSet& set, const Clocks& c, DWORD f) {
  // The session may have been closed by another caller since the last
  // change; rails on a closed bus would stay unprogrammed.
  I2C_Alloc();
  const DWORD p = c.cpu->GetRate();
  const DWORD v = c.vpu->GetRate();
  const DWORD l = c.pll1->GetRate();
  if (f == 0) {
    PowerOff(set, c);
    return p;
  }
  const HANDLE thread = GetCurrentThread();
  const int priority = CeGetThreadPriority(thread);
  CeSetThreadPriority(thread, kHighestPriority);
  bool ok = true;
  if (f > p) ok = ApplyOperatingVoltages(set, f, v);
  if (ok) SetCpuClock(c, f, p, l);
  if (ok && f < p) ApplyOperatingVoltages(set, f, v);
  CeSetThreadPriority(thread, priority);
  return p;
}

}  // namespace
}  // namespace kestra

using namespace kestra;

// Returns the CPU rate found on entry, whatever happens, as callers that
// restore the previous point with it rely on. A request that cannot be
// carried out safely changes nothing that would run the CPU faster than its
// voltage: rates 1 to 8 (the CPU clock would take them as divider counts)
// are refused untouched; a change whose rails could not be programmed does
// not raise the clock (a lowered clock stays lowered on the old voltages).
// Without the clock tree or the regulators nothing is touched and the
// result is 0, the rate Get_Frequency reports for such a tree.
KESTRA_API DWORD WINAPI SetOperatingPoint(DWORD f) {
  Clocks c{};
  RegulatorSet* set = nullptr;
  if (!Usable(&c, &set)) return kNoRate;
  if (f != 0 && f <= opp::kLargestDividerCount) return c.cpu->GetRate();
  if (f > opp::kPll1High) f = opp::kPll1High;
  // A change not had the module to itself in time does nothing: the rate
  // found is the result. A holder that died leaves the lock to this caller,
  // who reads every rate and voltage afresh anyway.
  const HANDLE lock = CreateMutexW(nullptr, FALSE, opp::kChangeMutexName);
  if (lock == nullptr) return c.cpu->GetRate();
  const DWORD waited = WaitForSingleObject(lock, opp::kChangeWaitMs);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    CloseHandle(lock);
    return c.cpu->GetRate();
  }
  const DWORD p = Change(*set, c, f);
  ReleaseMutex(lock);
  CloseHandle(lock);
  return p;
}
