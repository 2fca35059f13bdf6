#include "cli/streams.h"

#include <cstdio>

#include "cli/flags.h"
#include "cli/wait_notice.h"

namespace qel::cli {

void Out(std::string_view text) {
  // With -json, standard output carries only the one JSON value (PrintJSON writes it); what is
  // said to the person, such as the review of a send, goes to standard error, where they still
  // see it and a script's JSON reader does not.
  if (flags().json) {
    Err(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void Err(std::string_view text) {
  // A "Contacting ..." notice gives way to the line, rather than running into it.
  ClearWaitNotice();
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace qel::cli
