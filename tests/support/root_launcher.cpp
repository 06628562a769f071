// The launcher the tests use where pkexec would ask for a password: made
// setuid root for the test's lifetime, it starts Nuvrel's helper built in
// this tree as root, and nothing else, with only descriptors 0 to 2 open,
// as pkexec does.

#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], NUVREL_BUILT_HELPER) != 0) {
    std::fprintf(stderr, "nuvrel-test-launcher: starts %s only\n", NUVREL_BUILT_HELPER);
    return 127;
  }
  if (::setgroups(0, nullptr) != 0 || ::setresgid(0, 0, 0) != 0 || ::setresuid(0, 0, 0) != 0) {
    std::perror("nuvrel-test-launcher");
    return 127;
  }
  ::close_range(3, ~0U, 0);
  char* const environment[] = {nullptr};
  ::execve(argv[1], argv + 1, environment);
  std::perror("nuvrel-test-launcher");
  return 127;
}
