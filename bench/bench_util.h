#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace nuvrel::bench {

// Runs a shell command; a failing one ends the benchmark.
inline void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

inline double seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times work in a child process, so that every round starts from a fresh
// program state as a user's run does: no memory the allocator kept from an
// earlier round, no page already faulted in.
inline double secondsInFreshProcess(const std::function<void()>& work) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) std::exit(1);
  const pid_t child = ::fork();
  if (child < 0) std::exit(1);
  if (child == 0) {
    const double took = seconds(work);
    if (::write(pipeEnds[1], &took, sizeof took) != sizeof took) ::_exit(1);
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  double took = 0;
  const bool got = ::read(pipeEnds[0], &took, sizeof took) == sizeof took;
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!got || status != 0) {
    std::fprintf(stderr, "a benchmark round failed\n");
    std::exit(1);
  }
  return took;
}

}  // namespace nuvrel::bench
