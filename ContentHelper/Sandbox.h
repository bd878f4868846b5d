#pragma once

// The content helper's confinement, entered once it has loaded everything it needs from files: from then on
// it can read and write only the descriptors it holds, has limits of its own on memory and CPU time, leaves
// no core dump and cannot be inspected by another process of the user's.
namespace Sandbox {

// Closes every descriptor from `first` on: nothing of the parent's reaches the parsers.
void closeDescriptorsFrom(int first);

// The resource limits, the non-dumpable flag and the system-call filter (seccomp): files, sockets, new
// processes and every call not needed for decoding are refused with EPERM. False when any part could not
// be put in place; the helper then does no work at all.
bool enter();

} // namespace Sandbox
