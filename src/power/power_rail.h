// The module's supply rails: a fixed set of rail objects that report and
// program their voltage in millivolts and report their limits. The PMIC
// rails are reached over I2C on the current bus, the processor's on-chip
// core regulators through the mapped analog block.
#pragma once

#include "platform/ce_types.h"

namespace kestra {

// What GetRailKind answers.
enum RailKind : DWORD {
  kRailGeneric = 0x100,  // the base rail
  kRailMain = 0x101,     // an adjustable main PMIC rail
  kRailFixed = 0x102,    // a fixed rail
  kRailLinear = 0x103,   // a linear regulator (LDO)
};

// Callers hold rails by this type and call through its six virtual slots, in
// this order. The base class is itself a rail: the constant 3.3 V supply.
// Rails are members of their set and are never deleted one by one, so the
// class has no virtual destructor (it would take a slot of its own).
class PowerRail {
 public:
  virtual DWORD GetRailKind();
  // Present voltage read from the hardware; 0 means off or not readable.
  virtual DWORD GetVoltage();
  // Programs the voltage; 0 switches the rail off where it can be. Limits
  // are reported, not enforced; a voltage the rail's register cannot encode
  // (below the encoding's base, or a code wider than its field) writes
  // nothing rather than a wrapped code.
  virtual void SetVoltage(DWORD millivolts);
  virtual DWORD GetMinVoltage();
  virtual DWORD GetMaxVoltage();
  virtual DWORD GetVoltageStep();

  DWORD variant = 0;  // ProcessorVariant, read at initialisation (not for rail 0)
  const char* name = "Power";
  PowerRail* supply = nullptr;  // the rail feeding this one; descriptive only
  DWORD railNumber = 0;
};

// How a register byte or field carries a voltage (see rail_encodings.h).
enum class RailEncoding : BYTE {
  kConstant = 0,  // no register: the rail answers its constant
  kPmicMain = 1,
  kRegulator = 2,  // the 'mx6x' regulator device, 12.5 mV steps
  kPmicTwoRange = 3,
  kPmicLdoLow = 4,
  kPmicLdoHigh = 5,
  kOnChip = 6,
};

// Where one arrangement of the module keeps a PMIC-side rail.
struct RailPlace {
  RailEncoding encoding;  // kConstant: answers constant, ignores SetVoltage
  BYTE device;            // 8-bit I2C address
  WORD reg;               // voltage register (16 bits: page and register)
  BYTE enableReg;         // 'mx6x' regulator: enable register (bit 0), or 0
  bool readOnly;          // reads the register but ignores SetVoltage
  DWORD constant;
};

// A rail of the PMIC or of the 'mx6x' regulator device (rails 1 to 11).
struct RailSpec {
  const char* name;
  DWORD kind;
  DWORD minimum;
  DWORD maximum;
  DWORD step;
  RailPlace usual;  // every variant except 'mx6x'
  RailPlace mx6x;
};

class DeviceRail final : public PowerRail {
 public:
  DWORD GetRailKind() override;
  DWORD GetVoltage() override;
  void SetVoltage(DWORD millivolts) override;
  DWORD GetMinVoltage() override;
  DWORD GetMaxVoltage() override;
  DWORD GetVoltageStep() override;

  // Whether SetVoltage changes anything on this module.
  bool Adjustable() const;

  const RailSpec* row = nullptr;

 private:
  const RailPlace& Place() const;
};

// One of the processor's on-chip core regulators: a 5-bit target field of
// the core-regulator register at analogBase + 0x30. The SoC regulator's
// writes set the PU regulator's field to the same target.
class OnChipRail final : public PowerRail {
 public:
  DWORD GetRailKind() override;
  DWORD GetVoltage() override;
  // 31 is not a voltage but the request for bypass (the LDO passes its
  // input through).
  void SetVoltage(DWORD millivolts) override;
  DWORD GetMinVoltage() override;
  DWORD GetMaxVoltage() override;
  DWORD GetVoltageStep() override;

  void* analogBase = nullptr;
  BYTE readShift = 0;  // the field read back
  // The fields a write sets, as the sum of each field's lowest bit: a code
  // times this is the code in every one of them.
  DWORD writeUnits = 0;
};

// An on-chip target field of 31: the regulator is in bypass; it reads back
// as this voltage.
constexpr DWORD kOnChipBypassRequest = 31;
constexpr DWORD kOnChipBypassReading = 1475;

// The PMIC at 8-bit address 0x10 with its page-select register.
constexpr BYTE kPmicDevice = 0x10;
constexpr BYTE kRegulatorDevice = 0x64;
constexpr BYTE kPmicPageSelect = 0x7F;
// The one write path to the PMIC: the page first when the register lies
// above page 0, then the register's low byte.
void PmicWrite(WORD reg, BYTE value);

}  // namespace kestra
