// The chip vendor's I2C library on the host: bus handles on the stream
// devices "I2C1:" and "I2C2:", master mode, bus clock and transfers, which
// run on the simulated module's buses.
#include "platform/i2csdk.h"
#include "board/i2c_bus.h"
#include "os/devices.h"
#include "os/handles.h"
#include "platform/coredll.h"

namespace sim::os {
namespace {

class I2cBusDevice : public KernelObject {
 public:
  explicit I2cBusDevice(int bus) : bus_(bus) {}
  int bus() const { return bus_; }
  bool master = false;
  const char* DeviceName() const override { return bus_ == 1 ? "I2C1:" : "I2C2:"; }

 private:
  int bus_;
};

void RegisterBus(const std::u16string& name, int bus) {
  RegisterDevice(name, [bus](DWORD, DWORD) -> std::shared_ptr<KernelObject> {
    if (sim::board::I2cBusAbsent(bus)) return nullptr;
    return std::make_shared<I2cBusDevice>(bus);
  });
}

const bool g_registered = [] {
  RegisterBus(u"I2C1:", 1);
  RegisterBus(u"I2C2:", 2);
  return true;
}();

std::shared_ptr<I2cBusDevice> BusOf(HANDLE handle) {
  auto bus = LookupHandleAs<I2cBusDevice>(handle);
  if (bus == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return bus;
}

}  // namespace
}  // namespace sim::os

using sim::os::BusOf;

extern "C" {

// Only bus devices are handed out: any other stream device is closed again.
HANDLE WINAPI I2COpenHandle(LPCWSTR device_name) {
  if (device_name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h =
      CreateFileW(device_name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return h;
  if (sim::os::LookupHandleAs<sim::os::I2cBusDevice>(h) == nullptr) {
    CloseHandle(h);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

BOOL WINAPI I2CSetMasterMode(HANDLE handle) {
  auto bus = BusOf(handle);
  if (bus == nullptr) return FALSE;
  if (sim::board::I2cMasterModeFails(bus->bus())) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  bus->master = true;
  return TRUE;
}

BOOL WINAPI I2CSetFrequency(HANDLE handle, DWORD frequency) {
  auto bus = BusOf(handle);
  if (bus == nullptr) return FALSE;
  if (frequency == 0 || sim::board::I2cFrequencyFails(bus->bus())) {
    SetLastError(frequency == 0 ? ERROR_INVALID_PARAMETER : ERROR_GEN_FAILURE);
    return FALSE;
  }
  sim::board::NoteI2cFrequency(bus->bus(), frequency);
  return TRUE;
}

// A bus that was never made a master cannot start a transaction.
BOOL WINAPI I2CTransfer(HANDLE handle, I2cTransferBlock* transfer) {
  auto bus = BusOf(handle);
  if (bus == nullptr) return FALSE;
  if (transfer == nullptr || transfer->packets == nullptr || transfer->count <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!bus->master) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  if (!sim::board::RunI2cTransaction(bus->bus(), transfer->packets, transfer->count)) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI I2CCloseHandle(HANDLE handle) {
  if (BusOf(handle) == nullptr) return FALSE;
  return CloseHandle(handle);
}

}  // extern "C"
