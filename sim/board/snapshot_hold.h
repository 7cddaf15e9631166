// The board's locks, all held at once while the board is saved: every
// process that changes register memory, the shared areas, the named objects,
// the registry or the open-file table waits until they are let go.
#pragma once

#include <string>

namespace sim::board {

class BoardHold {
 public:
  // Takes every lock of the board this process is attached to. A lock found
  // taken is waited for with none of the others held, and then the whole
  // set is tried again: so the save never holds one lock while it waits for
  // another, and cannot deadlock with a process that takes them in another
  // order or sleeps in a wait with one of them let go.
  BoardHold();
  ~BoardHold();
  BoardHold(const BoardHold&) = delete;
  BoardHold& operator=(const BoardHold&) = delete;
  // False when a lock file cannot be opened; *why says which.
  bool Held(std::string* why) const;

 private:
  struct Locks;
  Locks* locks_;
};

}  // namespace sim::board
