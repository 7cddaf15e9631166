// What the codec, adc and touch commands share: the library's AC97 exports,
// the link brought up for the run of the tool.
#pragma once

#include <string>

#include "command.h"

namespace kestra_tool {

struct CodecLink {
  unsigned (*alloc)();
  unsigned (*free)();
  unsigned (*init)(unsigned, unsigned);
  unsigned (*lock)();
  unsigned (*unlock)();
  unsigned (*read)(unsigned, unsigned short*);
  unsigned (*write)(unsigned, unsigned, unsigned);
  int (*sample)(unsigned short*, unsigned, unsigned);
  unsigned (*adc_read)(unsigned);
  unsigned (*scale)(unsigned);
};

// Loads the library and brings the link up for this process (AC97_Alloc);
// false after printing why.
bool OpenCodecLink(CodecLink* link);
// Fails naming the block when the board keeps the library from mapping the
// named block of the link (SSI1, AUDMUX); true otherwise.
bool LinkBlockMappable(const char* name, const char* what);
// AC97_Free of the link opened above.
void CloseCodecLink(const CodecLink& link);

// Fails with what a codec that does not answer usually means on the
// simulated board.
int CodecSilent(const std::string& what);

// Fails for a sample that gave no reading.
int NoReading(const std::string& what);

}  // namespace kestra_tool
