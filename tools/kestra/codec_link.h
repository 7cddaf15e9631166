// What the codec, adc and touch commands share: the library's AC97 exports,
// the link brought up for the run of the tool, and the --json flag.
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
// AC97_Free of the link opened above.
void CloseCodecLink(const CodecLink& link);

// Fails with what a codec that does not answer usually means on the
// simulated board.
int CodecSilent(const std::string& what);

// Fails for a sample that gave no reading.
int NoReading(const std::string& what);

// Removes --json from args; true when it was there.
bool TakeJson(Args* args);

// A number of at most max, for a usage error otherwise.
bool ParseLimited(const std::string& text, unsigned long long max, unsigned* value);

}  // namespace kestra_tool
