// Placeholder answer for a method whose group is not in this build yet: the page sees the same
// refusal as for a name outside the table.
#pragma once

#include <string_view>

#include "bridge/app.h"
#include "util/quote.h"

namespace qel::bridge {

inline MethodResult notBuilt(std::string_view name) {
  return util::fail("unknown method " + util::Quoted(name));
}

}  // namespace qel::bridge
