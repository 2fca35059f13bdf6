/*
 * Decodes the figures the user saw and compares them with a fresh plan, so that a changed payment
 * is refused before signing.
 */
#include "bridge/send_review.h"

#include "bridge/params.h"
#include "winwallet/node_methods.h"

namespace qel::bridge {

util::Status from_json(const util::Json& j, Reviewed& v) {
  // Set before the fields are read: even an empty object counts as reviewed and is compared.
  v.present = true;
  return ParamsReader(j).text("to", v.to).text("amount", v.amount).text("fee", v.fee).text("total", v.total).done();
}

util::Status CheckReviewed(const Reviewed& reviewed, const winwallet::Plan& plan) {
  if (!reviewed.present) return {};
  const bool same = winwallet::SameAddress(reviewed.to, plan.To) && reviewed.amount == plan.Amount.Units &&
                    reviewed.fee == plan.Fee.Units && (reviewed.total.empty() || reviewed.total == plan.Total.Units);
  if (same) return {};
  return util::fail("the transaction changed after you reviewed it (for example the balance moved). Review it again");
}

}  // namespace qel::bridge
