/*
 * Inert base answers: kind none, rate 0, no parent, and SetRate changes nothing.
 */
#include "clocks/clock_node.h"

namespace kestra {

DWORD ClockNode::GetKind() {
  return kClockKindNone;
}

DWORD ClockNode::GetRate() {
  return 0;
}

DWORD ClockNode::SetRate(DWORD) {
  return 0;
}

ClockNode* ClockNode::GetParent() {
  return nullptr;
}

}  // namespace kestra
