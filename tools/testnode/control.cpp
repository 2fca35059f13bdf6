// The testnode_* control methods.
#include "testnode/control.h"

#include <cstdint>

namespace qel::testnode {

std::optional<Answer> ControlMethod(const std::string& method, const util::Json& params, Chain& chain) {
  if (method == "testnode_mine") {
    const util::Json* blocks = util::FindKey(params, "blocks");
    auto miner = AddressParam(params, "address");
    if (!blocks || !blocks->is_number_unsigned() || !miner) {
      return std::unexpected(InvalidParams("\"blocks\" and \"address\" are needed"));
    }
    return util::Json{{"height", chain.Mine(blocks->get<std::uint64_t>(), *miner)}};
  }
  if (method == "testnode_fund") {
    const util::Json* amount = util::FindKey(params, "amount");
    auto address = AddressParam(params, "address");
    if (!amount || !amount->is_number_unsigned() || !address) {
      return std::unexpected(InvalidParams("\"address\" and \"amount\" are needed"));
    }
    chain.Fund(*address, amount->get<std::uint64_t>());
    return util::Json{{"balance", chain.Account(*address).Balance}};
  }
  return std::nullopt;
}

}  // namespace qel::testnode
