/*
 * Passes one open descriptor between processes as SCM_RIGHTS control data. sendDescriptor builds
 * the message around a single byte of data, and receiveDescriptor walks the control data that
 * arrives, so the two must agree on that layout. Both retry when a signal interrupts the call.
 */
#include "platform/descriptor_passing.h"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace nuvrel::platform {

bool sendDescriptor(int socket, int descriptor) {
  char byte = 'D';
  iovec data{&byte, 1};
  // A cmsghdr is laid over this buffer, so it needs that type's alignment; CMSG_SPACE counts the
  // padding, while cmsg_len below takes CMSG_LEN, without the trailing padding.
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &descriptor, sizeof(int));
  for (;;) {
    const ssize_t sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    if (sent == 1) return true;
    if (sent < 0 && errno == EINTR) continue;
    return false;
  }
}

int receiveDescriptor(int socket) {
  char byte = 0;
  iovec data{&byte, 1};
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  ssize_t got = 0;
  do {
    got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return -1;
  int descriptor = -1;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    // More than one descriptor is not what the helper sends: keep the first, close the rest.
    const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    // The descriptors are already open in this process, so each one not returned has to be closed
    // here or it leaks.
    for (std::size_t i = 0; i < count; ++i) {
      int received = -1;
      std::memcpy(&received, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
      if (descriptor < 0) {
        descriptor = received;
      } else {
        ::close(received);
      }
    }
  }
  // Zero bytes means the peer closed its end; a byte without a descriptor is a protocol error.
  if (descriptor < 0) errno = got == 0 ? ECONNRESET : EPROTO;
  if ((message.msg_flags & MSG_CTRUNC) != 0 && descriptor < 0) errno = EPROTO;
  return descriptor;
}

}  // namespace nuvrel::platform
