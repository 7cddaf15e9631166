// The connector configurators as exports, for the board set-up that calls
// several of them in turn.
#pragma once

#include "platform/ce_types.h"

extern "C" {
DWORD WINAPI sodimm200_com1(DWORD mode);
DWORD WINAPI sodimm200_com1ex(DWORD flags);
DWORD WINAPI sodimm200_com2(DWORD mode);
DWORD WINAPI sodimm200_com2ex(DWORD flags);
DWORD WINAPI sodimm200_com3(DWORD mode);
DWORD WINAPI sodimm200_com3ex(DWORD flags);
void WINAPI sodimm200_com4(DWORD mode);
DWORD WINAPI sodimm200_can1(DWORD mode);
DWORD WINAPI sodimm200_can2(DWORD mode);
// Mode 1 connects the port with extra ORed into its own control bits, 2 drives its pads low, and
// any other mode releases them.
DWORD WINAPI sodimm200_sdmmc(DWORD mode, DWORD extra);
DWORD WINAPI sodimm200_sdmmc2(DWORD mode, DWORD extra);
void WINAPI sodimm200_sdmmcex(DWORD port, DWORD c0, DWORD c1, DWORD c2, DWORD c3, DWORD c4,
                              DWORD c5, DWORD c6, DWORD c7, DWORD c8, DWORD c9);
DWORD WINAPI sodimm200_addrdatabus(DWORD mode);
// Bit k of a mask picks line k of its group, so address_mask 0x5 sets pins 111 and 115; lines with
// a clear bit stay untouched.
void WINAPI sodimm200_addrdatabusex(DWORD data_mask, DWORD address_mask, DWORD control_mask,
                                    DWORD data_control, DWORD address_control,
                                    DWORD control_control);
// Line k gives bit k of the result; the pins end up on the bus in every mode.
DWORD WINAPI sodimm200_fetchaddrbus(DWORD mode);
// Width is signed, so negative values change nothing.
void WINAPI sodimm200_display(LONG width, DWORD extra);
DWORD WINAPI sodimm200_camera(DWORD mode);
void WINAPI sodimm200_spi(DWORD port, DWORD chip_selects);
void WINAPI sodimm200_i2c2_hdmi(DWORD mode);
DWORD WINAPI sodimm200_usbotg(DWORD mode);
DWORD WINAPI Set_USB(DWORD port, LONG mode);
DWORD WINAPI Set_GSM(DWORD value);
DWORD WINAPI GsmIgnition(DWORD value);
// Calls several configurators above, so pins set up earlier may be released again.
DWORD WINAPI InitOrvanePad(DWORD variant, PVOID iomuxc_base, PVOID gpio_base, DWORD version);
}
