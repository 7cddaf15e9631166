// Stream devices: names such as "OEM1:" that CreateFileW opens instead of a
// file. Each simulated driver registers its name and how it opens.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "os/handles.h"

namespace sim::os {

// Returns the device object of a new open, or null when the device is not
// there (CreateFileW then fails with ERROR_FILE_NOT_FOUND).
using DeviceOpener = std::function<std::shared_ptr<KernelObject>(DWORD access, DWORD share)>;

// Registers a device name, "XXXn:" (three letters, a digit, a colon).
void RegisterDevice(const std::u16string& name, DeviceOpener opener);

// True when name is a device name; *handle is then the result of the open.
bool OpenDevice(LPCWSTR name, DWORD access, DWORD share, HANDLE* handle);

// Narrow text of a wide string (ASCII; other characters become '?').
std::string Narrow(LPCWSTR text);
std::u16string Widen(const std::string& text);

}  // namespace sim::os
