#include "confinement.h"

#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace nuvrel::helper {
namespace {

// The user that owns nothing.
constexpr uid_t kNobody = 65534;

#if defined(__x86_64__)
constexpr std::uint32_t kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArchitecture = AUDIT_ARCH_AARCH64;
#else
#error "the system call filter knows x86-64 and AArch64 only"
#endif

constexpr std::uint32_t kAllow = SECCOMP_RET_ALLOW;
constexpr std::uint32_t kDeny = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);

// The low 32 bits of a call's argument (both architectures are little-endian):
// descriptors and protection bits live there.
constexpr std::uint32_t argument(std::size_t index) {
  return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + index * sizeof(std::uint64_t));
}

using Filter = std::vector<sock_filter>;

sock_filter load(std::uint32_t offset) { return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset); }
sock_filter give(std::uint32_t verdict) { return BPF_STMT(BPF_RET | BPF_K, verdict); }
// Goes on at the next instruction when the accumulator equals value, skips `otherwise` instructions if not.
sock_filter ifEqual(std::uint32_t value, std::uint8_t otherwise) {
  return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, otherwise);
}

// Each rule starts with the call's number in the accumulator and ends in a
// verdict when the number is its own; a rule that loads an argument so gives
// its verdict then, as no other rule is for that call.
void allow(Filter& filter, long call) {
  filter.insert(filter.end(), {ifEqual(static_cast<std::uint32_t>(call), 1), give(kAllow)});
}

void allowOn(Filter& filter, long call, int descriptor) {
  filter.insert(filter.end(), {ifEqual(static_cast<std::uint32_t>(call), 4), load(argument(0)),
                               ifEqual(static_cast<std::uint32_t>(descriptor), 1), give(kAllow), give(kDeny)});
}

// Memory the allocator maps may be read and written, never run.
void allowUnlessExecutable(Filter& filter, long call) {
  filter.insert(filter.end(), {ifEqual(static_cast<std::uint32_t>(call), 4), load(argument(2)),
                               BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, PROT_EXEC, 1, 0), give(kAllow), give(kDeny)});
}

Filter serverFilter(int fuse, int device) {
  Filter filter{load(offsetof(seccomp_data, arch)), ifEqual(kArchitecture, 1), BPF_JUMP(BPF_JMP | BPF_JA, 1, 0, 0),
                give(kDeny), load(offsetof(seccomp_data, nr))};
#if defined(__x86_64__)
  // The x32 calls share the architecture's tag; none is needed.
  filter.insert(filter.end(), {BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, __X32_SYSCALL_BIT, 0, 1), give(kDeny)});
#endif
  allowOn(filter, SYS_read, fuse);
  allowOn(filter, SYS_writev, fuse);
  allowOn(filter, SYS_pread64, device);
  allowUnlessExecutable(filter, SYS_mmap);
  allowUnlessExecutable(filter, SYS_mprotect);
  for (const long call :
       {SYS_futex, SYS_brk, SYS_munmap, SYS_mremap, SYS_madvise, SYS_exit, SYS_exit_group, SYS_rt_sigreturn})
    allow(filter, call);
  // AddressSanitizer looks at the alternate signal stack before each call that does not return.
  allow(filter, SYS_sigaltstack);
  filter.push_back(give(kDeny));
  return filter;
}

bool dropUser() {
  if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
      ::setresuid(kNobody, kNobody, kNobody) != 0)
    return false;
  // After the change of user, which sets it again: nobody, the user the
  // program may well run as, must not trace the server or read its memory.
  return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
}

}  // namespace

bool confine(int fuse, int device) {
  if (!dropUser()) return false;
  Filter filter = serverFilter(fuse, device);
  sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
}

}  // namespace nuvrel::helper
