// The library's clock table against the processor's clock tree as
// documented, transcribed row by row: every index, name, class, register, bit
// field and parent. Also checks that every parent is a node of the table and
// that no chain of parents loops.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "clocks/clock_table.h"

namespace {

using kestra::clocks::ClockClass;
using kestra::clocks::kClockCount;
using kestra::clocks::kClockTable;
using kestra::clocks::kNoParent;
using kestra::clocks::kNoRegister;

// Rows as documented: sources, fixed references and fixed dividers
// (index | name | class | register | configuration); dividers and selectors
// (index | name | class | register | bits or ÷n | parent, or parents by
// select value); gates (index | name | register | bits | parent).
constexpr const char* kDocumented = R"(
| 0 | "OSC" | FixedClock | none | rate 24000000 |
| 1 | "PLL1" | PllClock | 0x4000 | parent OSC, pllType 1 |
| 2 | "PLL2" | PllClock | 0x4030 | parent OSC, pllType 2 |
| 3 | "PLL2_PFD0" | PfdClock | 0x4100 | parent PLL2, lane 0 |
| 4 | "PLL2_PFD1" | PfdClock | 0x4100 | parent PLL2, lane 1 |
| 5 | "PLL2_PFD2" | PfdClock | 0x4100 | parent PLL2, lane 2 |
| 6 | "PLL3" | PllClock | 0x4010 | parent OSC, pllType 3 |
| 7 | "PLL3_PFD0" | PfdClock | 0x40F0 | parent PLL3, lane 0 |
| 8 | "PLL3_PFD1" | PfdClock | 0x40F0 | parent PLL3, lane 1 |
| 9 | "PLL3_PFD2" | PfdClock | 0x40F0 | parent PLL3, lane 2 |
| 10 | "PLL3_PFD3" | PfdClock | 0x40F0 | parent PLL3, lane 3 |
| 11 | "PLL4" | PllClock | 0x4070 | parent OSC, pllType 4 |
| 12 | "PLL5" | PllClock | 0x40A0 | parent OSC, pllType 5 |
| 13 | "PLL7" | PllClock | 0x4020 | parent OSC, pllType 7 |
| 14 | "PLL8" | PllClock | 0x40E0 | parent OSC, pllType 8 |
| 15 | "PLL3/4" | FixedDividerClock | none | parent PLL3, divisor 4 |
| 16 | "PLL3/6" | FixedDividerClock | none | parent PLL3, divisor 6 |
| 17 | "PLL3_PFD1/6" | FixedDividerClock | none | parent PLL3_PFD1, divisor 6 |
| 18 | "PLL3_PFD1/6" | FixedDividerClock | none | parent PLL3_PFD1, divisor 20 |
| 19 | "100M" | FixedClock | none | rate 100000000 |
| 20 | "PCIE" | FixedClock | none | rate 125000000 |
| 21 | "133M" | FixedClock | none | rate 133000000 |
| 22 | "IPP_DI0_CLK" | FixedClock | none | rate 0 |
| 23 | "IPP_DI1_CLK" | FixedClock | none | rate 0 |
| 24 | "ARM" | DividerClock | 0x10 | 2..0 | PLL1 |
| 25 | "PERIPH2_CLK2" | DividerClock | 0x14 | 2..0 | PERIPH2_CLK2_SEL |
| 26 | "MMDC_CH1_AXI" | DividerClock | 0x14 | 5..3 | PRE_PERIPH2_CLK_SEL |
| 27 | "AXI_SEL" | SelectorClock | 0x14 | 6 | 0 PERIPH_CLK_SEL, 1 AXI_ALT_SEL |
| 28 | "AXI_ALT_SEL" | SelectorClock | 0x14 | 7 | 0 PLL2_PFD2, 1 PLL3_PFD1 |
| 29 | "IPG" | DividerClock | 0x14 | 9..8 | AHB |
| 30 | "AHB" | DividerClock | 0x14 | 12..10 | PRE_PERIPH_CLK_SEL |
| 31 | "AXI" | DividerClock | 0x14 | 18..16 | AXI_SEL |
| 32 | "MMDC_CH0_AXI" | DividerClock | 0x14 | 21..19 | PRE_PERIPH_CLK_SEL |
| 33 | "PERIPH_CLK_SEL" | SelectorClock | 0x14 | 25 | 0 PRE_PERIPH_CLK_SEL, 1 PERIPH_CLK2 |
| 34 | "PERIPH2_CLK_SEL" | SelectorClock | 0x14 | 26 | 0 PLL2, 1 PERIPH_CLK2 |
| 35 | "PERIPH_CLK2" | DividerClock | 0x14 | 29..27 | PERIPH_CLK2_SEL |
| 36 | "GPU2D_AXI_CLK_SEL" | SelectorClock | 0x18 | 0 | 0 AXI, 1 133M |
| 37 | "GPU3D_AXI_CLK_SEL" | SelectorClock | 0x18 | 1 | 0 AXI, 1 133M |
| 38 | "GPU3D_CORE_CLK_SEL" | SelectorClock | 0x18 | 5..4 | 0 PRE_PERIPH_CLK_SEL, 1 PLL3, 2 PLL2_PFD1, 3 PLL2_PFD2 |
| 39 | "GPU3D_SHADER_CLK_SEL" | SelectorClock | 0x18 | 9..8 | 0 PRE_PERIPH_CLK_SEL, 1 PLL3, 2 PLL2_PFD1, 3 PLL2_PFD2 |
| 40 | "PCIE_AXI_CLK_SEL" | SelectorClock | 0x18 | 10 | 0 AXI, 1 133M |
| 41 | "VDOAXI_CLK_SEL" | SelectorClock | 0x18 | 11 | 0 AXI, 1 133M |
| 42 | "PERIPH_CLK2_SEL" | SelectorClock | 0x18 | 13..12 | 0 PLL3, 1 PLL1, 2 PLL2 |
| 43 | "VPU_AXI_CLK_SEL" | SelectorClock | 0x18 | 15..14 | 0 AXI, 1 PLL2_PFD2, 2 PLL2_PFD0 |
| 44 | "GPU2D_CLK_SEL" | SelectorClock | 0x18 | 17..16 | 0 AXI, 1 PLL3, 2 PLL2_PFD0, 3 PLL2_PFD2 |
| 45 | "PRE_PERIPH_CLK_SEL" | SelectorClock | 0x18 | 19..18 | 0 PLL2, 1 PLL2_PFD2, 2 PLL2_PFD0, 3 PLL2_PFD2/2 |
| 46 | "PERIPH2_CLK2_SEL" | SelectorClock | 0x18 | 20 | 0 PLL3, 1 PLL2 |
| 47 | "PRE_PERIPH2_CLK_SEL" | SelectorClock | 0x18 | 22..21 | 0 PLL2, 1 PLL2_PFD2, 2 PLL2_PFD0, 3 PLL2_PFD2/2 |
| 48 | "GPU2D_CORE_CLK" | DividerClock | 0x18 | 25..23 | GPU2D_CLK_SEL |
| 49 | "GPU3D_CORE" | DividerClock | 0x18 | 28..26 | GPU3D_CORE_CLK_SEL |
| 50 | "GPU3D_SHADER" | DividerClock | 0x18 | 31..29 | GPU3D_SHADER_CLK_SEL |
| 51 | "PLL2_PFD2/2" | FixedDividerClock | none | ÷2 | PLL2_PFD2 |
| 52 | "PERCLK" | DividerClock | 0x1C | 5..0 | IPG |
| 53 | "SSI1_CLK_SEL" | SelectorClock | 0x1C | 11..10 | 0 PLL3_PFD2, 1 PLL3_PFD3, 2 PLL4 |
| 54 | "SSI2_CLK_SEL" | SelectorClock | 0x1C | 13..12 | 0 PLL3_PFD2, 1 PLL3_PFD3, 2 PLL4 |
| 55 | "SSI3_CLK_SEL" | SelectorClock | 0x1C | 15..14 | 0 PLL3_PFD2, 1 PLL3_PFD3, 2 PLL4 |
| 56 | "USDHC1_CLK_SEL" | SelectorClock | 0x1C | 16 | 0 PLL2_PFD2, 1 PLL2_PFD0 |
| 57 | "USDHC2_CLK_SEL" | SelectorClock | 0x1C | 17 | 0 PLL2_PFD2, 1 PLL2_PFD0 |
| 58 | "USDHC3_CLK_SEL" | SelectorClock | 0x1C | 18 | 0 PLL2_PFD2, 1 PLL2_PFD0 |
| 59 | "USDHC4_CLK_SEL" | SelectorClock | 0x1C | 19 | 0 PLL2_PFD2, 1 PLL2_PFD0 |
| 60 | "ACLK" | DividerClock | 0x1C | 22..20 | ACLK_SEL |
| 61 | "ACLK_EIM_SLOW" | DividerClock | 0x1C | 25..23 | ACLK_EIM_SLOW_SEL |
| 62 | "ACLK_SEL" | SelectorClock | 0x1C | 28..27 | 0 PLL2_PFD2, 1 PLL3, 2 AXI, 3 PLL2_PFD0 |
| 63 | "ACLK_EIM_SLOW_SEL" | SelectorClock | 0x1C | 30..29 | 0 AXI, 1 PLL3, 2 PLL2_PFD2, 3 PLL2_PFD0 |
| 64 | "PLL3/8" | FixedDividerClock | none | ÷8 | PLL3 |
| 65 | "CAN_CLK" | DividerClock | 0x20 | 7..2 | PLL3/8 |
| 66 | "LDB_DI0_IPU" | LdbDividerClock | 0x20 | 10 | LDB_DI0_CLK_SEL |
| 67 | "LDB_DI1_IPU" | LdbDividerClock | 0x20 | 11 | LDB_DI1_CLK_SEL |
| 68 | "ESAI_CLK_SEL" | SelectorClock | 0x20 | 20..19 | 0 PLL4, 1 PLL3_PFD2, 2 PLL3_PFD3, 3 PLL3 |
| 69 | "UART_CLK_PODF" | DividerClock | 0x24 | 5..0 | PLL3/6 |
| 70 | "USDHC1_PODF" | DividerClock | 0x24 | 13..11 | USDHC1_CLK_SEL |
| 71 | "USDHC2_PODF" | DividerClock | 0x24 | 18..16 | USDHC2_CLK_SEL |
| 72 | "USDHC3_PODF" | DividerClock | 0x24 | 21..19 | USDHC3_CLK_SEL |
| 73 | "USDHC4_PODF" | DividerClock | 0x24 | 24..22 | USDHC4_CLK_SEL |
| 74 | "VPU_AXI_PODF" | DividerClock | 0x24 | 27..25 | VPU_AXI_CLK_SEL |
| 75 | "SSI1_CLK_PODF" | DividerClock | 0x28 | 5..0 | SSI1_CLK_PRED |
| 76 | "SSI1_CLK_PRED" | DividerClock | 0x28 | 8..6 | SSI1_CLK_SEL |
| 77 | "ESAI_CLK_PRED" | DividerClock | 0x28 | 11..9 | ESAI_CLK_SEL |
| 78 | "SSI3_CLK_PODF" | DividerClock | 0x28 | 21..16 | SSI3_CLK_PRED |
| 79 | "SSI3_CLK_PRED" | DividerClock | 0x28 | 24..22 | SSI3_CLK_SEL |
| 80 | "ESAI_CLK_PODF" | DividerClock | 0x28 | 27..25 | ESAI_CLK_PRED |
| 81 | "SSI2_CLK_PODF" | DividerClock | 0x2C | 5..0 | SSI2_CLK_PRED |
| 82 | "SSI2_CLK_PRED" | DividerClock | 0x2C | 8..6 | SSI2_CLK_SEL |
| 83 | "LDB_DI0_CLK_SEL" | SelectorClock | 0x2C | 11..9 | 0 PLL5, 1 PLL2_PFD0, 2 PLL2_PFD2, 3 MMDC_CH1_AXI, 4 PLL3 |
| 84 | "LDB_DI1_CLK_SEL" | SelectorClock | 0x2C | 14..12 | 0 PLL5, 1 PLL2_PFD0, 2 PLL2_PFD2, 3 MMDC_CH1_AXI, 4 PLL3 |
| 85 | "ENFC_CLK_SEL" | SelectorClock | 0x2C | 17..16 | 0 PLL2_PFD0, 1 PLL2, 2 PLL3, 3 PLL2_PFD2 |
| 86 | "ENFC_CLK_PRED" | DividerClock | 0x2C | 20..18 | ENFC_CLK_SEL |
| 87 | "ENFC_CLK_PODF" | DividerClock | 0x2C | 26..21 | ENFC_CLK_PRED |
| 88 | "SPDIF1_CLK_SEL" | SelectorClock | 0x30 | 8..7 | 0 PLL4, 1 PLL3_PFD2, 2 PLL3_PFD3, 3 PLL3 |
| 89 | "SPDIF1_CLK_PODF" | DividerClock | 0x30 | 11..9 | SPDIF1_CLK_PRED |
| 90 | "SPDIF1_CLK_PRED" | DividerClock | 0x30 | 14..12 | SPDIF1_CLK_SEL |
| 91 | "SPDIF0_CLK_SEL" | SelectorClock | 0x30 | 21..20 | 0 PLL4, 1 PLL3_PFD2, 2 PLL3_PFD3, 3 PLL3 |
| 92 | "SPDIF0_CLK_PODF" | DividerClock | 0x30 | 24..22 | SPDIF0_CLK_PRED |
| 93 | "SPDIF0_CLK_PRED" | DividerClock | 0x30 | 27..25 | SPDIF0_CLK_SEL |
| 94 | "HSI_TX_CLK_SEL" | SelectorClock | 0x30 | 28 | 0 PLL3_PFD0, 1 PLL2_PFD2 |
| 95 | "HSI_TX_PODF" | DividerClock | 0x30 | 31..29 | HSI_TX_CLK_SEL |
| 96 | "IPU1_DI0_CLK_SEL" | SelectorClock | 0x34 | 2..0 | 0 IPU1_DI0_PODF, 1 IPP_DI0_CLK, 2 IPP_DI1_CLK, 3 LDB_DI0_IPU, 4 LDB_DI1_IPU |
| 97 | "IPU1_DI0_PODF" | DividerClock | 0x34 | 5..3 | IPU1_DI0_PRE_CLK_SEL |
| 98 | "IPU1_DI0_PRE_CLK_SEL" | SelectorClock | 0x34 | 8..6 | 0 PRE_PERIPH_CLK_SEL, 1 PLL3, 2 PLL5, 3 PLL2_PFD0, 4 PLL2_PFD2, 5 PLL3_PFD1 |
| 99 | "IPU1_DI1_CLK_SEL" | SelectorClock | 0x34 | 11..9 | 0 IPU1_DI1_PODF, 1 IPP_DI0_CLK, 2 IPP_DI1_CLK, 3 LDB_DI0_IPU, 4 LDB_DI1_IPU |
| 100 | "IPU1_DI1_PODF" | DividerClock | 0x34 | 14..12 | IPU1_DI1_PRE_CLK_SEL |
| 101 | "IPU1_DI1_PRE_CLK_SEL" | SelectorClock | 0x34 | 17..15 | 0 PRE_PERIPH_CLK_SEL, 1 PLL3, 2 PLL5, 3 PLL2_PFD0, 4 PLL2_PFD2, 5 PLL3_PFD1 |
| 102 | "IPU2_DI0_CLK_SEL" | SelectorClock | 0x38 | 2..0 | 0 IPU2_DI0_PODF, 1 IPP_DI0_CLK, 2 IPP_DI1_CLK, 3 LDB_DI0_IPU, 4 LDB_DI1_IPU |
| 103 | "IPU2_DI0_PODF" | DividerClock | 0x38 | 5..3 | IPU2_DI0_PRE_CLK_SEL |
| 104 | "IPU2_DI0_PRE_CLK_SEL" | SelectorClock | 0x38 | 8..6 | 0 PRE_PERIPH_CLK_SEL, 1 PLL3, 2 PLL5, 3 PLL2_PFD0, 4 PLL2_PFD2, 5 PLL3_PFD1 |
| 105 | "IPU2_DI1_CLK_SEL" | SelectorClock | 0x38 | 11..9 | 0 IPU2_DI1_PODF, 1 IPP_DI0_CLK, 2 IPP_DI1_CLK, 3 LDB_DI0_IPU, 4 LDB_DI1_IPU |
| 106 | "IPU2_DI1_PODF" | DividerClock | 0x38 | 14..12 | IPU2_DI1_PRE_CLK_SEL |
| 107 | "IPU2_DI1_PRE_CLK_SEL" | SelectorClock | 0x38 | 17..15 | 0 PRE_PERIPH_CLK_SEL, 1 PLL3, 2 PLL5, 3 PLL2_PFD0, 4 PLL2_PFD2, 5 PLL3_PFD1 |
| 108 | "ECSPI_CLK_PODF" | DividerClock | 0x38 | 24..19 | PLL3/8 |
| 109 | "IPU1_HSP_CLK_SEL" | SelectorClock | 0x3C | 10..9 | 0 PRE_PERIPH_CLK_SEL, 1 PLL2_PFD2, 2 PLL3/4, 3 PLL2_PFD1 |
| 110 | "IPU1_HSP_PODF" | DividerClock | 0x3C | 13..11 | IPU1_HSP_CLK_SEL |
| 111 | "IPU2_HSP_CLK_SEL" | SelectorClock | 0x3C | 15..14 | 0 PRE_PERIPH_CLK_SEL, 1 PLL2_PFD2, 2 PLL3/4, 3 PLL2_PFD1 |
| 112 | "IPU2_HSP_PODF" | DividerClock | 0x3C | 18..16 | IPU2_HSP_CLK_SEL |
| 113 | "AIPS_TZ1_CLK" | 0x68 | 1..0 | AHB |
| 114 | "AIPS_TZ2_CLK" | 0x68 | 3..2 | AHB |
| 115 | "APBHDMA_CLK" | 0x68 | 5..4 | USDHC3_PODF |
| 116 | "ASRC_CLK" | 0x68 | 7..6 | SPDIF1_CLK_PODF |
| 117 | "CAAM_SECURE_MEM_CLK" | 0x68 | 9..8 | AHB |
| 118 | "CAAM_WRAPPER_ACLK_CLK" | 0x68 | 11..10 | AHB |
| 119 | "CAAM_WRAPPER_IPG_CLK" | 0x68 | 13..12 | IPG |
| 120 | "CAN1_CLK" | 0x68 | 15..14 | IPG |
| 121 | "CAN1_SERIAL_CLK" | 0x68 | 17..16 | ECSPI_CLK_PODF |
| 122 | "CAN2_CLK" | 0x68 | 19..18 | IPG |
| 123 | "CAN2_SERIAL_CLK" | 0x68 | 21..20 | ECSPI_CLK_PODF |
| 124 | "ARM_DBG_CLK" | 0x68 | 23..22 | AHB |
| 125 | "DCIC1_CLK" | 0x68 | 25..24 | IPU1_HSP_PODF |
| 126 | "DCIC2_CLK" | 0x68 | 27..26 | IPU2_HSP_PODF |
| 127 | "DTCP_CLK" | 0x68 | 29..28 | AXI |
| 128 | "ECSPI1_CLK" | 0x6C | 1..0 | ECSPI_CLK_PODF |
| 129 | "ECSPI2_CLK" | 0x6C | 3..2 | ECSPI_CLK_PODF |
| 130 | "ECSPI3_CLK" | 0x6C | 5..4 | ECSPI_CLK_PODF |
| 131 | "ECSPI4_CLK" | 0x6C | 7..6 | ECSPI_CLK_PODF |
| 132 | "ECSPI5_CLK" | 0x6C | 9..8 | ECSPI_CLK_PODF |
| 133 | "ENET_CLK" | 0x6C | 11..10 | AHB |
| 134 | "EPIT1_CLK" | 0x6C | 13..12 | PERCLK |
| 135 | "EPIT2_CLK" | 0x6C | 15..14 | PERCLK |
| 136 | "ESAI_CLK" | 0x6C | 17..16 | ESAI_CLK_PODF |
| 137 | "GPT_CLK" | 0x6C | 21..20 | IPG |
| 138 | "GPT_SERIAL_CLK" | 0x6C | 23..22 | PERCLK |
| 139 | "GPU2D_CLK" | 0x6C | 25..24 | GPU2D_CORE_CLK |
| 140 | "GPU3D_CLK" | 0x6C | 27..26 | GPU3D_CORE |
| 141 | "HDMI_TX_IAHBCLK" | 0x70 | 1..0 | AHB |
| 142 | "HDMI_TX_ISFRCLK" | 0x70 | 5..4 | PLL3_PFD1/6 (index 18) |
| 143 | "I2C1_SERIAL_CLK" | 0x70 | 7..6 | PERCLK |
| 144 | "I2C2_SERIAL_CLK" | 0x70 | 9..8 | PERCLK |
| 145 | "I2C3_SERIAL_CLK" | 0x70 | 11..10 | PERCLK |
| 146 | "OCOTP_CLK" | 0x70 | 13..12 | IPG |
| 147 | "IOMUX_IPT_CLK" | 0x70 | 15..14 | ENFC_CLK_PODF |
| 148 | "IPMUX1_CLK" | 0x70 | 17..16 | IPG |
| 149 | "IPMUX2_CLK" | 0x70 | 19..18 | IPG |
| 150 | "IPMUX3_CLK" | 0x70 | 21..20 | IPG |
| 151 | "IPSYNC1_CLK" | 0x70 | 23..22 | IPG |
| 152 | "IPSYNC2_CLK" | 0x70 | 25..24 | IPG |
| 153 | "IPSYNC3_CLK" | 0x70 | 27..26 | IPG |
| 154 | "IPU1_IPU_CLK" | 0x74 | 1..0 | IPU1_HSP_PODF |
| 155 | "IPU1_IPU_DI0_CLK" | 0x74 | 3..2 | IPU1_DI0_CLK_SEL |
| 156 | "IPU1_IPU_DI1_CLK" | 0x74 | 5..4 | IPU1_DI1_CLK_SEL |
| 157 | "IPU2_IPU_CLK" | 0x74 | 7..6 | IPU2_HSP_PODF |
| 158 | "IPU2_IPU_DI0_CLK" | 0x74 | 9..8 | IPU2_DI0_CLK_SEL |
| 159 | "IPU2_IPU_DI1_CLK" | 0x74 | 11..10 | IPU2_DI1_CLK_SEL |
| 160 | "LDB_DI0_CLK" | 0x74 | 13..12 | LDB_DI0_CLK_SEL |
| 161 | "LDB_DI1_CLK" | 0x74 | 15..14 | LDB_DI1_CLK_SEL |
| 162 | "MIPI_CLK" | 0x74 | 17..16 | HSI_TX_PODF |
| 163 | "MLB_CLK" | 0x74 | 19..18 | AHB |
| 164 | "MMDC_CORE_ACLK_P0_CLK" | 0x74 | 21..20 | MMDC_CH0_AXI |
| 165 | "MMDC_CORE_ACLK_P1_CLK" | 0x74 | 23..22 | MMDC_CH1_AXI |
| 166 | "MMDC_CORE_IPG_P0_CLK" | 0x74 | 25..24 | IPG |
| 167 | "MMDC_CORE_IPG_P1_CLK" | 0x74 | 27..26 | IPG |
| 168 | "OCRAM_CLK" | 0x74 | 29..28 | AHB |
| 169 | "OPENVG_CLK" | 0x74 | 31..30 | GPU2D_CORE_CLK |
| 170 | "SYSTEM_125M_CLK" | 0x78 | 1..0 | PCIE |
| 171 | "PL301_MX6QFAST1_CLK" | 0x78 | 9..8 | ARM |
| 172 | "PL301_MX6QPER1_CLK" | 0x78 | 13..12 | ARM |
| 173 | "PL301_MX6QPER2_CLK" | 0x78 | 15..14 | ARM |
| 174 | "PWM1_CLK" | 0x78 | 17..16 | PERCLK |
| 175 | "PWM2_CLK" | 0x78 | 19..18 | PERCLK |
| 176 | "PWM3_CLK" | 0x78 | 21..20 | PERCLK |
| 177 | "PWM4_CLK" | 0x78 | 23..22 | PERCLK |
| 178 | "RAWNAND1_CLK" | 0x78 | 25..24 | USDHC3_PODF |
| 179 | "RAWNAND2_CLK" | 0x78 | 27..26 | USDHC4_PODF |
| 180 | "RAWNAND3_CLK" | 0x78 | 29..28 | ENFC_CLK_PODF |
| 181 | "RAWNAND4_CLK" | 0x78 | 31..30 | USDHC3_PODF |
| 182 | "ROM_CLK" | 0x7C | 1..0 | AHB |
| 183 | "SATA_CLK" | 0x7C | 5..4 | 100M |
| 184 | "SDMA_CLK" | 0x7C | 7..6 | AHB |
| 185 | "SPBA_CLK" | 0x7C | 13..12 | IPG |
| 186 | "SPDIF_CLK" | 0x7C | 15..14 | SPDIF0_CLK_PODF |
| 187 | "SSI1_CLK" | 0x7C | 19..18 | SSI1_CLK_PODF |
| 188 | "SSI2_CLK" | 0x7C | 21..20 | SSI2_CLK_PODF |
| 189 | "SSI3_CLK" | 0x7C | 23..22 | SSI3_CLK_PODF |
| 190 | "UART_CLK" | 0x7C | 25..24 | IPG |
| 191 | "UART_SERIAL_CLK" | 0x7C | 27..26 | UART_CLK_PODF |
| 192 | "USBOH3_CLK" | 0x80 | 1..0 | IPG |
| 193 | "USDHC1_CLK" | 0x80 | 3..2 | USDHC1_PODF |
| 194 | "USDHC2_CLK" | 0x80 | 5..4 | USDHC2_PODF |
| 195 | "USDHC3_CLK" | 0x80 | 7..6 | USDHC3_PODF |
| 196 | "USDHC4_CLK" | 0x80 | 9..8 | USDHC4_PODF |
| 197 | "EIM_SLOW_CLK" | 0x80 | 11..10 | ACLK_EIM_SLOW |
| 198 | "VDOAXI_CLK" | 0x80 | 13..12 | VDOAXI_CLK_SEL |
| 199 | "VPU_CLK" | 0x80 | 15..14 | VPU_AXI_PODF |
)";

// One documented row after parsing. The defaults stand for columns a row does not have, and the
// comparison expects the library's entry to hold the same: a fixed clock, for example, must have
// no register and bits 0..0.
struct Row {
  int index = -1;
  std::string name;
  std::string cls;
  int offset = kNoRegister;
  int high = 0;
  int low = 0;
  // Its meaning depends on the class: the rate of a fixed clock, the pllType of a PLL, the lane of
  // a PFD or the divisor of a fixed divider. For the other classes it stays 0, and the library's
  // entry must have 0 there too.
  unsigned value = 0;
  std::vector<std::string> parents;  // by select value; "#18" names index 18
};

// Strips spaces only, at both ends. Text that is empty or all spaces gives an empty string, and
// this early return keeps the npos result out of the substr arithmetic.
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Cuts at each separator and trims the pieces. A separator at the very end adds no empty piece,
// since getline finds nothing after it, but one at the start does: "| 0 | x |" gives "", "0" and
// "x". ParseRow and Documented both rely on this.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::stringstream in(s);
  std::string part;
  while (std::getline(in, part, sep)) parts.push_back(Trim(part));
  return parts;
}

// Turns a parent with an index note into "#" and the number, and returns other text unchanged. In
// "PLL3_PFD1/6 (index 18)" the note starts at 11 and is 8 characters long, so the 22 - 11 - 8 - 1
// = 2 characters from position 19 are kept, giving "#18". The note is needed because two nodes
// share that name.
std::string ParentName(const std::string& text) {
  const std::string kIndexNote = " (index ";
  const auto at = text.find(kIndexNote);
  if (at == std::string::npos) return text;
  return "#" + text.substr(at + kIndexNote.size(), text.size() - at - kIndexNote.size() - 1);
}

// Reads a bit field written high bit first: "21..19" gives high 21 and low 19. A single number
// such as "6" has no dots, so substr takes the whole text and both ends become 6.
void ParseBits(const std::string& bits, Row* row) {
  const auto dots = bits.find("..");
  row->high = std::stoi(bits.substr(0, dots));
  row->low = dots == std::string::npos ? row->high : std::stoi(bits.substr(dots + 2));
}

// Parses one line into a Row. The column layout is chosen by index first, then by the text of the
// fifth column, so inserting or renumbering documented rows means revisiting the limits 113 and 23
// here. The line must start with a bar and have the columns of its kind; std::stoi throws on text
// that is not a number.
Row ParseRow(const std::string& line) {
  std::vector<std::string> c = Split(line, '|');
  // Once the empty piece is gone, c[0] is the index, c[1] the quoted name, and the later columns
  // depend on the kind of row.
  c.erase(c.begin());  // before the first bar
  Row row;
  row.index = std::stoi(c[0]);
  // Drops the quotation mark at each end of the name.
  row.name = c[1].substr(1, c[1].size() - 2);
  // Gate rows have no class column, so the class is filled in here and every later column sits one
  // place further left: the register is c[2] instead of c[3].
  if (row.index >= 113) {
    row.cls = "GateClock";
    row.offset = std::stoi(c[2], nullptr, 16);
    ParseBits(c[3], &row);
    // The index note occurs in a gate row only, at index 142, so this is the one place that has to
    // pass the parent through ParentName.
    row.parents.push_back(ParentName(c[4]));
    return row;
  }
  row.cls = c[2];
  // Base 16 accepts the 0x prefix. For "none" the offset keeps its default, kNoRegister.
  if (c[3] != "none") row.offset = std::stoi(c[3], nullptr, 16);
  // These rows describe their configuration in words and have no bit field, so high and low stay 0
  // even where a register is given.
  if (row.index <= 23) {
    // "rate N", or "parent P, pllType|lane|divisor N".
    const std::vector<std::string> words = Split(c[4], ' ');
    if (words[0] == "rate") {
      row.value = std::stoul(words[1]);
    } else {
      // The parent word still carries its comma. "parent PLL3_PFD1, divisor 20" splits into four
      // words; the second loses its last character and the fourth becomes the value 20.
      row.parents.push_back(words[1].substr(0, words[1].size() - 1));
      row.value = std::stoul(words[3]);
    }
    return row;
  }
  // Two fixed dividers, 51 and 64, stand among the later rows and give their divisor as "÷2" and
  // "÷8" where others give bits. The sign takes more than one byte in UTF-8, so the number is
  // found by the length of the string and not by skipping one character.
  if (c[4].rfind("÷", 0) == 0) {
    row.value = std::stoul(c[4].substr(std::string("÷").size()));
    row.parents.push_back(c[5]);
    return row;
  }
  // What is left here are dividers, LDB dividers and selectors, which all have a real bit field.
  ParseBits(c[4], &row);
  // A divider of either kind has one parent, named in the last column without a select value.
  if (row.cls != "SelectorClock") {
    row.parents.push_back(c[5]);
    return row;
  }
  // A selector lists its inputs as "0 PLL3, 1 PLL1, 2 PLL2". Each piece arrives trimmed, so the
  // text before its first space is the select value and the rest is the parent.
  for (const std::string& entry : Split(c[5], ',')) {
    const auto space = entry.find(' ');
    // A parent's position in the vector serves as its select value, so the documented values must
    // run 0, 1, 2 without a gap. EXPECT is used because ASSERT cannot stand in a function that
    // returns a value.
    EXPECT_EQ(std::stoul(entry.substr(0, space)), row.parents.size()) << line;
    row.parents.push_back(entry.substr(space + 1));
  }
  return row;
}

// The text opens with a line break, so the first piece is empty and must be skipped before
// ParseRow, which would fail on it. The rows keep their documented order, and the comparison then
// checks that order against their indexes.
std::vector<Row> Documented() {
  std::vector<Row> rows;
  for (const std::string& line : Split(kDocumented, '\n')) {
    if (!line.empty()) rows.push_back(ParseRow(line));
  }
  return rows;
}

// Gives the spelling used in the documented rows, so classes can be compared as text and a failure
// shows both names. A value that matches no case gives "?", which no documented row uses, so the
// comparison fails.
const char* ClassName(ClockClass cls) {
  switch (cls) {
    case kestra::clocks::kFixed:
      return "FixedClock";
    case kestra::clocks::kPll:
      return "PllClock";
    case kestra::clocks::kPfd:
      return "PfdClock";
    case kestra::clocks::kDivider:
      return "DividerClock";
    case kestra::clocks::kLdbDivider:
      return "LdbDividerClock";
    case kestra::clocks::kFixedDivider:
      return "FixedDividerClock";
    case kestra::clocks::kSelector:
      return "SelectorClock";
    case kestra::clocks::kGate:
      return "GateClock";
  }
  return "?";
}

// Compares the two tables position by position, field by field. Parents are documented by name but
// stored by index in the library, so they are resolved through a name map first.
TEST(ClockTableTest, MatchesTheDocumentedTree) {
  const std::vector<Row> rows = Documented();
  // This has to be an ASSERT: the loop below indexes kClockTable by the number of documented rows,
  // and a longer document would read past its end.
  ASSERT_EQ(rows.size(), kClockCount);
  // Parents are named by the first node of that name, or by index.
  std::map<std::string, int> by_name;
  // emplace leaves an existing entry alone, so the shared name "PLL3_PFD1/6" stays bound to 17.
  // Index 18 can then be reached only in its "#18" form.
  for (const Row& r : rows) by_name.emplace(r.name, r.index);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& doc = rows[i];
    const auto& lib = kClockTable[i];
    // Adds the index and name to every failure reported in this pass of the loop, as the checks
    // below do not say which row they concern.
    SCOPED_TRACE("index " + std::to_string(i) + " " + doc.name);
    // The documented index, the library's own index field and the position in the table must all
    // agree, since parents refer to nodes by that number.
    EXPECT_EQ(doc.index, static_cast<int>(i));
    EXPECT_EQ(static_cast<std::size_t>(lib.index), i);
    EXPECT_STREQ(lib.name, doc.name.c_str());
    EXPECT_STREQ(ClassName(lib.cls), doc.cls.c_str());
    EXPECT_EQ(lib.offset, doc.offset);
    // The casts make a failure print numbers, even where a field has a byte type that would print
    // as a character.
    EXPECT_EQ(static_cast<int>(lib.high), doc.high);
    EXPECT_EQ(static_cast<int>(lib.low), doc.low);
    EXPECT_EQ(lib.value, doc.value);
    // Goes through every parent slot of the library's entry, not just the documented ones, so a
    // surplus parent is caught as well as a wrong one. PERIPH_CLK2_SEL documents three inputs, so
    // slots 0 to 2 must hold 6, 1 and 2 and any further slot kNoParent.
    for (std::size_t p = 0; p < kestra::clocks::kMaxParents; ++p) {
      if (p >= doc.parents.size()) {
        EXPECT_EQ(static_cast<int>(lib.parents[p]), kNoParent) << "input " << p;
        continue;
      }
      const std::string& name = doc.parents[p];
      // The name must be known before by_name[name] runs. The operator would insert a missing name
      // with index 0, and a misspelt parent would then pass for OSC.
      ASSERT_TRUE(name[0] == '#' || by_name.count(name) == 1) << name;
      // "#18" gives 18 directly; a plain name such as "AHB" goes through the map and gives 30.
      const int want = name[0] == '#' ? std::stoi(name.substr(1)) : by_name[name];
      EXPECT_EQ(static_cast<int>(lib.parents[p]), want) << "input " << p << " " << name;
    }
  }
}

// Pins the one pair of nodes that a name cannot tell apart. A lookup by name finds 17, with
// divisor 6, so the gate's parent has to be checked by index to show that it uses the divisor of
// 20.
TEST(ClockTableTest, SharedNameAndIndexEighteen) {
  EXPECT_STREQ(kClockTable[17].name, "PLL3_PFD1/6");
  EXPECT_STREQ(kClockTable[18].name, "PLL3_PFD1/6");
  EXPECT_EQ(kClockTable[17].value, 6u);
  EXPECT_EQ(kClockTable[18].value, 20u);
  EXPECT_EQ(static_cast<int>(kClockTable[142].parents[0]), 18);  // HDMI_TX_ISFRCLK
}

// Looks at the library's table alone, without the documented text, so it still holds the structure
// together if both tables are changed in the same wrong way.
TEST(ClockTableTest, EveryParentResolvesAndNoChainLoops) {
  for (DWORD i = 0; i < kClockCount; ++i) {
    const auto& s = kClockTable[i];
    int inputs = 0;
    for (BYTE p : s.parents) {
      if (p == kNoParent) continue;
      // An index out of range is reported but does not stop the test, which is why the search
      // below checks the range again before following a parent.
      EXPECT_LT(p, kClockCount) << i;
      ++inputs;
    }
    // A fixed clock is where a chain ends and may have no input. Any other class derives its rate
    // from a parent and needs at least one.
    if (s.cls == kestra::clocks::kFixed) {
      EXPECT_EQ(inputs, 0) << i;
    } else {
      EXPECT_GE(inputs, 1) << i;
    }
  }
  // Depth-first over every input of every node: 0 unseen, 1 on the path, 2 done.
  std::vector<int> state(kClockCount, 0);
  // Returns true when a chain of parents from this node comes back to a node already on the path.
  // It is a std::function and not an auto lambda because the body calls itself by name. All inputs
  // of a selector are followed, whichever one is selected, so the result holds for every select
  // value.
  std::function<bool(DWORD)> loops = [&](DWORD n) {
    if (state[n] == 1) return true;
    // A finished node has had all its inputs searched without a loop. Shared ancestors such as
    // PLL3 are therefore searched once, however many nodes lead to them.
    if (state[n] == 2) return false;
    // The mark must be set before the parents are visited; otherwise a loop would never meet a
    // node in state 1 and the recursion would not end.
    state[n] = 1;
    for (BYTE p : kClockTable[n].parents) {
      // kNoParent and out-of-range indexes are skipped here, as either would index state and the
      // table wrongly. When a loop is found the nodes on the path stay at 1, so later starts that
      // reach them report it too.
      if (p != kNoParent && p < kClockCount && loops(p)) return true;
    }
    // Set only after every input has come back clear. Two inputs that meet at the same ancestor
    // are then no loop: PRE_PERIPH_CLK_SEL reaches PLL2 directly and again through PLL2_PFD2, and
    // the second visit finds state 2.
    state[n] = 2;
    return false;
  };
  // Every node is tried as a start, because gates are nobody's parent and would not be reached
  // from elsewhere. The states carry over between starts, so nodes already done return at once.
  for (DWORD i = 0; i < kClockCount; ++i) EXPECT_FALSE(loops(i)) << "loop through " << i;
}

}  // namespace
