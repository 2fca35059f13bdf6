// The last look at a reply before it goes to the page. The page's numbers are doubles, exact only
// up to 2^53 - 1: a larger height or count from a node would show rounded (a height of 2^64 - 1
// as "18,446,744,073,709,552,000"), so such a reply is refused whole, as the command line refuses
// a height no chain can have. Error texts from the lower layers that name an internal mechanism
// ("context deadline exceeded") become sentences for the user.
#pragma once

#include <string>

#include "util/error.h"
#include "util/json.h"

namespace qel::bridge {

// The largest whole number a page's number holds exactly.
inline constexpr std::uint64_t kMaxExactNumber = (std::uint64_t{1} << 53) - 1;

// The first whole number in value (walked without recursion) that the page cannot hold exactly,
// as its decimal text; empty when there is none.
std::string FirstInexactNumber(const util::Json& value);

// "The node sent a number too large to show exactly (%s); the wallet does not use this answer."
std::string InexactMessage(const std::string& number);

// The error's text as the page shows it.
std::string UserMessage(const util::Error& error);

}  // namespace qel::bridge
