#pragma once

namespace nuvrel::platform {

// Sends an open descriptor over a Unix socket (SCM_RIGHTS) with one byte of
// data; false with errno set when it could not be sent.
bool sendDescriptor(int socket, int descriptor);

// Receives a descriptor sent by sendDescriptor; -1 with errno set when the
// peer closed the socket or sent none. The descriptor is close-on-exec.
int receiveDescriptor(int socket);

}  // namespace nuvrel::platform
