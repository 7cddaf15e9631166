// A board saved whole into one archive and made again from it: register
// memory, shared areas, registry, named objects, the board's file system and
// the flash image. The archive is a tar file (pax, with sparse files kept
// sparse) compressed with zstd; its first entry names it a board archive and
// its last lists every file with its size and a sum of its contents, so a
// damaged, truncated or foreign archive is told from a board.
#pragma once

#include <string>

namespace sim::board {

// Writes the board this process is attached to into the archive at path,
// holding the board's locks meanwhile: a process that changes the board
// waits until the save is done. The archive is written beside path and
// renamed into place, so a failed save leaves no archive behind. False with
// *error saying why.
bool SaveBoard(const std::string& path, std::string* error);

// Makes a board directory dir from the archive at path. An existing dir is
// refused unless replace is set, and then only when it holds a board or
// nothing. The board is laid in a new directory beside dir and renamed into
// place once the whole archive has been found sound: a failure leaves dir as
// it was. Entries that would leave the directory (absolute paths, "..",
// links) are refused. False with *error saying why.
bool RestoreBoard(const std::string& path, const std::string& dir, bool replace,
                  std::string* error);

}  // namespace sim::board
