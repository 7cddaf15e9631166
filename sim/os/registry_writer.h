// The operating system's registry writer: the component that puts the
// registry into the hive "Registry.dat" on the flash disk when a client has
// allowed it ("ALLOWREGISTRYWRITE") and flushed, and answers with
// "REGISTRYWRITEEND". As on the module, it is a process of the board of its
// own: it answers promptly, late (after a saver's ten-second wait, when the
// saver may have ended), or not at all, as the board's fault switches say.
#pragma once

namespace sim::os {

// Called after every flush of the registry: takes a pending permission and
// starts the writer's process for the hive write and the answer.
void RegistryFlushed();

// Closes this process's hold on the writer's events (before it leaves its
// board). A writer already started goes on with its write.
void StopRegistryWriter();

}  // namespace sim::os
