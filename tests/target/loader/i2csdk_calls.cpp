// The chip vendor's I2C library: there is no I2C bus behind the stand-in, so
// no bus device opens and every call fails cleanly.
#include "standin.h"

namespace {
constexpr DWORD_PTR kInvalidHandle = static_cast<DWORD_PTR>(-1);
}  // namespace

STANDIN_FAILS(I2COpenHandle, 4, kInvalidHandle)
STANDIN_FAILS(I2CSetMasterMode, 4, FALSE)
STANDIN_FAILS(I2CSetFrequency, 8, FALSE)
STANDIN_FAILS(I2CTransfer, 8, FALSE)
STANDIN_FAILS(I2CCloseHandle, 4, FALSE)
