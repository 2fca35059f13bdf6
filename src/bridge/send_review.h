// The figures the user reviewed before sending, and the check that a fresh plan still shows them.
#pragma once

#include <string>

#include "util/error.h"
#include "util/json.h"
#include "winwallet/plan.h"

namespace qel::bridge {

// What the page showed: the plan's recipient and the units of its amount, fee and total.
struct Reviewed {
  bool present = false;  // false when the request carried no "confirm"
  std::string to;
  std::string amount;
  std::string fee;
  std::string total;  // empty: not compared
};
util::Status from_json(const util::Json& j, Reviewed& v);

// Passes when nothing was reviewed, or when the recipient matches without regard to letter case
// and amount, fee and (when given) total match the plan's units character for character.
// Otherwise: "the transaction changed after you reviewed it (for example the balance moved).
// Review it again".
util::Status CheckReviewed(const Reviewed& reviewed, const winwallet::Plan& plan);

}  // namespace qel::bridge
