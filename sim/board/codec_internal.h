// What the SSI1 model and the codec model share: the codec as the far end of
// the AC97 link, and whether the audio multiplexer joins the two.
#pragma once

#include <cstdint>

namespace sim::board {

// All of these run under the board's model lock.

// The codec is out of reset and driving the link's bit clock.
bool CodecClockRuns();
// A write command arriving at the codec.
void CodecCommandWrite(std::uint32_t reg, std::uint32_t value, std::uint64_t now);
// A read command arriving at the codec: the 16-bit status it answers with.
std::uint32_t CodecCommandRead(std::uint32_t reg, std::uint64_t now);

// The audio multiplexer joins internal port 1 (SSI1) with the external port
// the codec sits on, so that its bit clock and data reach SSI1.
bool AudmuxJoinsCodec();

}  // namespace sim::board
