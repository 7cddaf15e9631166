// The ADC scale factors: one per channel group, loaded from the registry
// with the codec identifier. A factor holds the divisor d in its low half
// and the offset o in its high half; a sample scales as raw * 1024 / d + o.
#pragma once

#include "platform/ce_types.h"

namespace kestra::ac97 {

// The factor of a channel code (16, 20, 24, 28, 0x1000, 0x1001, 0x1002);
// 0 for any other code and for a factor never loaded.
DWORD ScaleFactorOf(DWORD channel);

// A raw 12-bit sample scaled by factor; 0 leaves it as it is.
LONG ScaleSample(DWORD raw, DWORD factor);

}  // namespace kestra::ac97
