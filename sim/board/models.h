// The register models of the simulated module, one per kind of block.
#pragma once

#include "board/memory_map.h"

namespace sim::board {

// A model for each block kind is added here as its subsystem lands.

// GPIO banks 1 to 7 (Block::instance is the bank number).
extern const RegisterModel kGpioModel;
// The pad multiplexer.
extern const RegisterModel kIomuxcModel;
// Clock controller (booted values) and the analog block's PLLs and PFDs
// (ccm_model.cpp).
extern const RegisterModel kCcmModel;
extern const RegisterModel kAnalogModel;
// SSI1's AC97 command path to the codec (ssi_model.cpp, codec_model.cpp) and
// the audio multiplexer between them (audmux_model.cpp).
extern const RegisterModel kSsiModel;
extern const RegisterModel kAudmuxModel;
// The first watchdog (watchdog_model.cpp).
extern const RegisterModel kWatchdogModel;
// The TTL port register on the external bus (ttl_port_model.cpp).
extern const RegisterModel kTtlPortModel;

}  // namespace sim::board
