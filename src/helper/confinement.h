#pragma once

namespace nuvrel::helper {

// Gives up everything the server does not need to answer reads: the
// supplementary groups, root's user and group (for nobody's), being dumped
// or traced by that user, gaining privileges by exec, and every system call
// but reading requests from fuse and writing replies to it, reading the
// device, and what the allocator and the exit need. False when any step
// failed; the process must then not serve.
bool confine(int fuse, int device);

}  // namespace nuvrel::helper
