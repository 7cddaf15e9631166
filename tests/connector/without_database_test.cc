// Every configurator after the pad database is gone: no register is reached,
// and the results are those of configurators on pads that do not exist.
#include "connector_support.h"

namespace connector_test {
namespace {

class WithoutDatabase : public ConnectorBoard {
 protected:
  void SetUp() override {
    ConnectorBoard::SetUp();
    PVOID iomuxc = nullptr, gpio = nullptr;
    Bases(&iomuxc, &gpio);
    sim::board::ClearRecords();
  }
};

TEST_P(WithoutDatabase, ConfiguratorsTouchNothing) {
  ExpectNoWrites([] {
    for (DWORD mode : {0u, 1u, 2u}) {
      EXPECT_EQ(sodimm200_com1(mode), 0u);
      EXPECT_EQ(sodimm200_com2(mode), 0u);
      EXPECT_EQ(sodimm200_com3(mode), 0u);
      sodimm200_com4(mode);
      EXPECT_EQ(sodimm200_can1(mode), 0u);
      EXPECT_EQ(sodimm200_can2(mode), 0u);
      EXPECT_EQ(sodimm200_sdmmc(mode, 0x30), 0u);
      EXPECT_EQ(sodimm200_sdmmc2(mode, 0x30), 0u);
      EXPECT_EQ(sodimm200_addrdatabus(mode), 0u);
      EXPECT_EQ(sodimm200_fetchaddrbus(mode), 0u);
      EXPECT_EQ(sodimm200_camera(mode), 0u);
      EXPECT_EQ(sodimm200_usbotg(mode), 0u);
      sodimm200_i2c2_hdmi(mode);
    }
    // The ex configurators report the lines they attempted.
    EXPECT_EQ(sodimm200_com1ex(0x3F), 3u);
    EXPECT_EQ(sodimm200_com2ex(0x6), 3u);
    EXPECT_EQ(sodimm200_com3ex(0x6), 3u);
    sodimm200_sdmmcex(4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
    sodimm200_addrdatabusex(~0u, ~0u, ~0u, 1, 2, 3);
    sodimm200_display(24, 0);
    sodimm200_display(0, 0);
    for (DWORD port : {1u, 2u, 4u, 11u}) sodimm200_spi(port, 0xF);
    EXPECT_EQ(Set_USB(1, 1), 1u);
  });
}

INSTANTIATE_TEST_SUITE_P(Boards, WithoutDatabase, ::testing::ValuesIn(kBoards), BoardName);

}  // namespace
}  // namespace connector_test
