// The operating system's registry writer: the component that puts the
// registry into the hive "Registry.dat" on the flash disk when a client has
// allowed it ("ALLOWREGISTRYWRITE") and flushed, and answers with
// "REGISTRYWRITEEND". It answers promptly, late (after a saver's ten-second
// wait), or not at all, as the board's fault switches say.
#pragma once

namespace sim::os {

// Called after every flush of the registry: takes a pending permission and
// schedules the hive write and the answer.
void RegistryFlushed();

// Drops this process's pending answers (before it leaves its board).
void StopRegistryWriter();

}  // namespace sim::os
