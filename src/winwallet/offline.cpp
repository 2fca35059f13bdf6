/*
 * Carries a transaction signed elsewhere from hex text to the network, and guards the file such
 * hex is saved to. CleanHex and DecodeHex do the reading for both: broadcasting needs the decoded
 * transaction, while the save check uses DecodeHex to recognize an earlier transaction that may be
 * replaced. Checks that need no node come first, so a malformed or wrongly signed text is refused
 * before anything is sent.
 */
#include "winwallet/offline.h"


#include <cerrno>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include <limits>

#include "util/files.h"
#include "util/hex.h"
#include "winwallet/broadcast.h"
#include "winwallet/node_methods.h"
#include "winwallet/nodes.h"

namespace qel::winwallet {

void to_json(util::Json& j, const Decoded& v) {
  j = util::Json::object();
  j["id"] = v.ID;
  j["hex"] = v.Hex;
  j["from"] = v.From;
  j["to"] = v.To;
  j["amount"] = v.Amount;
  j["fee"] = v.Fee;
  j["total"] = v.Total;
  j["nonce"] = v.Nonce;
  j["valid_for"] = util::Json::array();
  for (const auto& name : v.ValidFor) j["valid_for"].push_back(name);
  j["signature_ok"] = v.SignatureOK;
}

std::string CleanHex(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r' && c != ' ') out.push_back(c);
  }
  std::string_view rest = out;
  // The two tests run one after the other, so their order counts: "0x0Xab" ends as "ab", while
  // "0X0xab" keeps "0xab".
  if (rest.starts_with("0x")) rest.remove_prefix(2);
  if (rest.starts_with("0X")) rest.remove_prefix(2);
  std::string cleaned(rest);
  // ASCII letters only: other bytes (a no-break space, say) stay and are refused as not hex.
  for (char& c : cleaned) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return cleaned;
}

util::Result<DecodedTx> DecodeHex(std::string_view text) {
  std::string hex = CleanHex(text);
  auto bytes = util::HexDecode(hex);
  if (!bytes) return util::fail("that is not hex");
  // The length is checked ahead of DecodeTx so that a cut-off paste is reported with its size in
  // bytes.
  if (bytes->size() != core::kTxSize) {
    return util::fail(
        fmt::format("a signed QEL transaction is 129 bytes (258 hex characters); this is {} bytes", bytes->size()));
  }
  auto tx = core::DecodeTx(*bytes);
  if (!tx) return util::fail(tx.error());
  // No account can pay more than 64 bits of units, and the total must not wrap around.
  if (tx->Amount > std::numeric_limits<std::uint64_t>::max() - tx->Fee) return util::fail("amount is too large");

  Decoded d;
  d.ID = tx->IDHex();
  // The text is moved only after its bytes have been decoded; from here on the local hex must not
  // be used.
  d.Hex = std::move(hex);
  d.From = tx->From.String();
  d.To = tx->To.String();
  d.Amount = A(tx->Amount);
  d.Fee = A(tx->Fee);
  d.Total = A(tx->Amount + tx->Fee);
  d.Nonce = tx->Nonce;
  // The parameters of a network take part in the signature check, so each supported network is
  // tried in turn. One whose parameters cannot be had is skipped and simply does not appear in the
  // list.
  for (const std::string& name : supportedNetworks()) {
    auto params = core::ParamsFor(name);
    if (params && tx->VerifySig(*params)) d.ValidFor.push_back(name);
  }
  d.SignatureOK = !d.ValidFor.empty();
  return DecodedTx{std::move(d), *tx};
}

BroadcastHexResult BroadcastHex(const util::Context& ctx, Client& client, std::string_view text) {
  auto decoded = DecodeHex(text);
  if (!decoded) return {util::fail(decoded.error()), std::nullopt, {}};
  // The record goes in before the remaining checks, so a refusal can still show the user what was
  // decoded. The empty id is a placeholder that each path below replaces.
  BroadcastHexResult out{std::string(), decoded->record, {}};
  const Decoded& d = decoded->record;
  if (!d.SignatureOK) {
    out.id = util::fail("the signature is not valid for any QEL network; the transaction was altered or built wrongly");
    return out;
  }
  auto info = GetInfo(client, ctx);
  if (!info) {
    out.id = util::fail(info.error());
    return out;
  }
  // Matches the network the node reports against those the signature fits, so a transaction never
  // goes to a node that names another one.
  if (std::ranges::find(d.ValidFor, info->Network) == d.ValidFor.end()) {
    out.id = util::fail(
        fmt::format("this transaction was signed for {}, but the node is on {}", fmt::join(d.ValidFor, "/"), info->Network));
    return out;
  }
  out.id = Broadcast(client, ctx, decoded->tx, &out.held);
  return out;
}

util::Status CheckHexTarget(const std::filesystem::path& path) {
  std::error_code ec;
  // Looks at the name itself and does not follow a link, so a link that points nowhere counts as
  // present and is refused below.
  const auto status = std::filesystem::symlink_status(path, ec);
  if (!std::filesystem::exists(status)) {
    if (!ec || ec == std::errc::no_such_file_or_directory) return {};
    // Something other than a missing file, such as a folder that may not be searched, is an error:
    // whether the name is taken is then unknown.
    return util::fail(util::SysError("stat", path, ec.value()));
  }
  auto refuse = [&] {
    return util::fail(fmt::format("{} already exists and is not a signed transaction; it was left as it is -- choose "
                                  "another file",
                                  path.string()));
  };
  // A link, a folder or a device is never a saved transaction; nor is a file of another size.
  constexpr std::size_t kMaxHexFile = 4096;
  // The size is asked only for a regular file, and ec is tested last because file_size sets it. A
  // saved transaction is 258 characters and a line end, 259 bytes, far below the limit, so larger
  // files are refused unread.
  if (!std::filesystem::is_regular_file(status) || std::filesystem::file_size(path, ec) > kMaxHexFile || ec) {
    return refuse();
  }
  auto text = util::ReadFile(path, kMaxHexFile);
  if (!text) return util::fail(text.error());
  // A file of nothing but blanks, or a bare "0x", cleans to an empty text and may be replaced like
  // an empty one.
  if (CleanHex(*text).empty() || DecodeHex(*text)) return {};
  return refuse();
}

util::Status SaveSignedHex(const std::filesystem::path& path, std::string_view hex) {
  if (auto ok = CheckHexTarget(path); !ok) return ok;
  // Where nothing was, the final rename must not replace what appeared meanwhile.
  const bool fresh = !util::NameTaken(path);
  // With an earlier transaction in place fresh is false and that file is replaced; otherwise a
  // file created since the check makes the write fail instead of being lost.
  return util::WriteFileAtomic(path, std::string(hex) + "\n", {.mode = 0600, .no_overwrite = fresh});
}

}  // namespace qel::winwallet
