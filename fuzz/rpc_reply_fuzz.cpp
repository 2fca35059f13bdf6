// Node replies as the client decodes them: the JSON-RPC envelope ("result"/"error") and the
// record of each node method. The first byte picks the method; the rest is the reply body.
// Seeds include replies nested far deeper and lists far wider than any record; run with a large
// -max_len (fuzz/run.sh gives this target 1 MiB) so that such shapes are explored.
#include <vector>

#include "fuzz_support.h"
#include "winwallet/client.h"
#include "winwallet/node_methods.h"

namespace {

using namespace qel::winwallet;

template <class T>
void Decode(std::string_view body) {
  T out{};
  auto outcome = DecodeReply(body, Client::DecodeInto("fuzz", &out));
  if (outcome && *outcome) {
    qel::util::Json j = out;  // what decoded can be written again
    (void)qel::util::DumpJSON(j);
  }
}

void DecodeRaw(std::string_view body) {
  qel::util::Json raw;
  (void)DecodeReply(body, [&raw](const qel::util::Json* result) -> qel::util::Status {
    if (result != nullptr) raw = *result;
    return {};
  });
  (void)DecodeReply(body, Client::ResultFunc());
}

qel::fuzz::Seeds MakeSeeds() {
  RPCBlock block{"ab", 12, 1700000000, "00ff", {{"0x2c7536e3605d9c16a7a3d7b1898e529396a65c23", 5000000000}},
                 {{"cd", "0x2c7536e3605d9c16a7a3d7b1898e529396a65c23", "0x00000000000000000000000000000000000000ff",
                   150000000, 10000, 3}}};
  auto reply = [](char kind, const qel::util::Json& result) {
    qel::util::Json r = {{"jsonrpc", "2.0"}, {"id", 1}, {"result", result}};
    return std::string(1, kind) + qel::util::DumpJSON(r, {.indent = -1});
  };
  auto repeat = [](std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
  };
  const std::string deep = repeat("[", 100000) + repeat("]", 100000);
  std::string wide = "[" + repeat("{},", 150000);
  wide.back() = ']';
  std::string members = "{" + repeat("\"a\":1,", 5000);
  members.back() = '}';
  return {
      std::string(1, 6) + R"({"jsonrpc":"2.0","id":1,"result":)" + deep + "}",
      std::string(1, 6) + R"({"jsonrpc":"2.0","id":1,"error":)" + deep + "}",
      std::string(1, 3) + R"({"jsonrpc":"2.0","id":1,"result":)" + wide + "}",
      std::string(1, 5) + R"({"jsonrpc":"2.0","id":1,"result":)" + wide + "}",
      std::string(1, 0) + R"({"jsonrpc":"2.0","id":1,"result":)" + members + "}",
      std::string(1, 6) + R"({"jsonrpc":"2.0","id":1,"error":{"message":")" + repeat("x", 200000) + "\"}}",
      reply(0, Info{"mainnet", 12, "ab", 1700000000, 1000, 55, 21000000, 50, 2, 8}),
      reply(1, NodeInfo{"mainnet", 12, "1.2", "node", "0x2c7536e3605d9c16a7a3d7b1898e529396a65c23", "0.001", 100000,
                        "1", true}),
      reply(2, Balance{"0x2c7536e3605d9c16a7a3d7b1898e529396a65c23", 1, 2, 3}),
      reply(3, block.Txs),
      reply(4, block),
      reply(5, std::vector<RPCBlock>{block, block}),
      std::string(1, 6) + R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"method not found"}})",
      std::string(1, 6) + R"({"ERROR":"busy","Result":1})",
  };
}

}  // namespace

QEL_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body = qel::fuzz::AsText(data + 1, size - 1);
  switch (data[0] % 7) {
    case 0: Decode<Info>(body); break;
    case 1: Decode<NodeInfo>(body); break;
    case 2: Decode<Balance>(body); break;
    case 3: Decode<std::vector<RPCTx>>(body); break;
    case 4: Decode<RPCBlock>(body); break;
    case 5: Decode<std::vector<RPCBlock>>(body); break;
    default: DecodeRaw(body); break;
  }
  return 0;
}
