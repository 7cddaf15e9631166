// The AC97 link for the codec, adc and touch commands (see codec_link.h).
#include "codec_link.h"

#include "blocks.h"
#include "board/board.h"
#include "board/codec.h"
#include "board/memory_map.h"

namespace kestra_tool {

// A name that FindBlock does not know passes, since only a found block has a physical address to
// put to BoardLetsMap.
bool LinkBlockMappable(const char* name, const char* what) {
  const sim::board::Block* block = sim::board::FindBlock(name);
  return block == nullptr || BoardLetsMap(block->physical, what);
}

// The library is loaded first because Export looks names up in the loaded library. Every false
// return comes before AC97_Alloc is called, so CloseCodecLink is due only after a true one.
bool OpenCodecLink(CodecLink* link) {
  if (!LoadLibrary()) return false;
  // Without its serial interface the link cannot come up, and a value read
  // through it would be no value of the codec's.
  if (!LinkBlockMappable("SSI1", "the AC97 serial interface")) return false;
  link->alloc = Export<unsigned()>("AC97_Alloc");
  link->free = Export<unsigned()>("AC97_Free");
  link->init = Export<unsigned(unsigned, unsigned)>("AC97_Init");
  link->lock = Export<unsigned()>("Ac97Lock");
  link->unlock = Export<unsigned()>("Ac97Unlock");
  link->read = Export<unsigned(unsigned, unsigned short*)>("ReadAC97");
  link->write = Export<unsigned(unsigned, unsigned, unsigned)>("WriteAC97");
  link->sample = Export<int(unsigned short*, unsigned, unsigned)>("ADC_Sample");
  link->adc_read = Export<unsigned(unsigned)>("ADC_Read");
  link->scale = Export<unsigned(unsigned)>("GetCodecScale");
  // One missing export fails the whole open, so callers may use any pointer of the link without
  // testing it for null.
  if (!link->alloc || !link->free || !link->init || !link->lock || !link->unlock || !link->read ||
      !link->write || !link->sample || !link->adc_read || !link->scale) {
    Fail("the library lacks its AC97 exports");
    return false;
  }
  link->alloc();
  return true;
}

// Calls through the link's own pointer, so the link must be one that OpenCodecLink filled and
// returned true for.
void CloseCodecLink(const CodecLink& link) {
  link.free();
}

// Returns Fail's status 1, so that a command can return this call directly.
int CodecSilent(const std::string& what) {
  if (!sim::board::CodecRunning()) {
    return Fail(what +
                ": the codec does not answer; it has not been reset on this board "
                "(kestra codec reset)");
  }
  return Fail(what + ": the codec does not answer (see kestra board fault)");
}

// A codec that is not running explains the lack of a reading, so that cause is reported first and
// the digitiser is named only when the codec runs.
int NoReading(const std::string& what) {
  if (!sim::board::CodecRunning()) return CodecSilent(what);
  return Fail(what +
              ": no reading: no conversion of the digitiser ended with a result "
              "(see kestra board fault)");
}

}  // namespace kestra_tool
