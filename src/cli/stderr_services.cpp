#include "cli/stderr_services.h"

#include <cstdio>

namespace nuvrel::cli {

void StderrServices::out_text(const std::string& text, MsgKind /*kind*/, bool /*showBox*/) {
  std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace nuvrel::cli
