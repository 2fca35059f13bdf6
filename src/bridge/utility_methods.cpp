/*
 * Serves the page's one-shot requests: QR codes, payment links, amount and address checks,
 * decoding or broadcasting a signed transaction, and files, clipboard and folders through the
 * App's dialogs. Parameters are decoded first, and a decoding error ends the call before anything
 * else happens. The work itself is then handed to the winwallet, util or dialog functions and the
 * answer wrapped as JSON. Nothing is kept here between calls.
 */
#include "bridge/utility_methods.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "bridge/params.h"
#include "util/context.h"
#include "util/files.h"
#include "util/strings.h"
#include "winwallet/amount.h"
#include "winwallet/config.h"
#include "winwallet/link.h"
#include "winwallet/offline.h"
#include "winwallet/plan.h"
#include "winwallet/qr.h"

namespace qel::bridge::methods {
namespace {

constexpr int kDefaultQRSize = 512;
constexpr int kMaxQRSize = 1024;
constexpr std::chrono::seconds kBroadcastDeadline{30};
// A signed transaction is 258 hex digits; a file much larger than that is something else.
constexpr std::size_t kMaxTxFileBytes = 4096;

const char* const kTxFileFilter = "Transaction (*.hex;*.txt)|*.hex;*.txt|All files (*.*)|*.*";
const char* const kTextFilter = "Text (*.txt)|*.txt|All files (*.*)|*.*";

struct QrParams {
  std::string text;
  // 0 lies outside the accepted range and so selects the default size.
  std::int64_t size = 0;
};
util::Status from_json(const util::Json& j, QrParams& p) {
  return ParamsReader(j).text("text", p.text).i64("size", p.size).done();
}

struct LinkParams {
  std::string address, amount, label;
};
util::Status from_json(const util::Json& j, LinkParams& p) {
  return ParamsReader(j).text("address", p.address).text("amount", p.amount).text("label", p.label).done();
}

// The methods that take one text, named Key.
template <const char* Key>
struct OneText {
  std::string value;
};
// The key is part of the type, so this one decoder serves each single-text method while the error
// handling stays the same.
template <const char* Key>
util::Status from_json(const util::Json& j, OneText<Key>& p) {
  return ParamsReader(j).text(Key, p.value).done();
}
// Named arrays, because a string literal cannot be a template argument; at namespace scope they
// have the static storage that a pointer argument needs.
constexpr char kText[] = "text";
constexpr char kAmount[] = "amount";
constexpr char kAddress[] = "address";
constexpr char kHex[] = "hex";

struct SaveTextParams {
  std::string name, text, filter;
};
util::Status from_json(const util::Json& j, SaveTextParams& p) {
  return ParamsReader(j).text("name", p.name).text("text", p.text).text("filter", p.filter).done();
}

// Decodes the one text parameter named Key.
template <const char* Key>
util::Result<std::string> oneText(std::string_view raw) {
  OneText<Key> p;
  if (auto ok = decodeParams(raw, p); !ok) return util::fail(ok.error());
  return std::move(p.value);
}

// Turns missing dialogs into an error, so callers can use the pointer without a null test. The
// shared pointer keeps the object alive for the whole call.
util::Result<std::shared_ptr<Dialogs>> dialogsOf(const App& app) {
  std::shared_ptr<Dialogs> dialogs = app.dialogs();
  if (!dialogs) return util::fail("file dialogs and the clipboard are not available here");
  return dialogs;
}

// Reads at most limit + 1 bytes: enough to tell a file over the limit without reading it whole.
util::Result<std::string> readCapped(const std::string& path, std::size_t limit) {
  util::Result<int> opened = util::OpenForReading(util::PathFromUtf8(path));
  if (!opened) return util::fail(opened.error());
  const int fd = *opened;
  // One byte more than the limit: with 4096, a larger file fills all 4097 bytes and the caller
  // sees a size over the limit, while a file of exactly 4096 bytes still passes.
  std::string out(limit + 1, '\0');
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    // A signal interrupted the read before any data came; nothing is lost by trying again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may overwrite errno.
      const int err = errno;
      ::close(fd);
      return util::fail(util::SysError("read", path, err));
    }
    if (n == 0) break;
    // A read may deliver less than was asked for, so the loop continues from the new offset until
    // the buffer is full or the file ends.
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Cuts off the unfilled zero bytes, so the size is the number of bytes read.
  out.resize(got);
  return out;
}

}  // namespace

MethodResult Qr(App&, std::string_view params) {
  QrParams p;
  if (auto ok = decodeParams(params, p); !ok) return util::fail(ok.error());
  // A size out of range is replaced, not refused: 1 to 1024 are used as given, while 0, -5 and
  // 1025 all become 512. The test runs on the 64-bit value, so the cast to int cannot change the
  // number.
  const int size = (p.size < 1 || p.size > kMaxQRSize) ? kDefaultQRSize : static_cast<int>(p.size);
  auto uri = winwallet::QRDataURI(p.text, size);
  if (!uri) return util::fail(uri.error());
  return util::Json(*uri);
}

MethodResult Link(App&, std::string_view params) {
  LinkParams p;
  if (auto ok = decodeParams(params, p); !ok) return util::fail(ok.error());
  winwallet::Link link{p.address, p.amount, p.label};
  // The amount is optional and an empty one stays empty. Any other is parsed and formatted again,
  // so the link carries the wallet's own spelling instead of what was typed, and a bad amount
  // never gets into a link.
  if (!link.Amount.empty()) {
    auto units = winwallet::ParseAmount(link.Amount);
    if (!units) return util::fail(units.error());
    link.Amount = winwallet::FormatAmount(*units);
  }
  return util::Json(link.String());
}

MethodResult ParseLink(App&, std::string_view params) {
  auto text = oneText<kText>(params);
  if (!text) return util::fail(text.error());
  auto link = winwallet::ParseLink(*text);
  if (!link) return util::fail(link.error());
  return util::Json(*link);
}

MethodResult CheckAmount(App&, std::string_view params) {
  auto text = oneText<kAmount>(params);
  if (!text) return util::fail(text.error());
  auto units = winwallet::ParseAmount(*text);
  if (!units) return util::fail(units.error());
  return util::Json(winwallet::A(*units));
}

MethodResult CheckAddress(App&, std::string_view params) {
  auto text = oneText<kAddress>(params);
  if (!text) return util::fail(text.error());
  auto address = winwallet::ParseRecipient(*text);
  if (!address) return util::fail(address.error());
  // The reply is the parsed address written out again, which may differ from the text that was
  // typed.
  return util::Json(address->String());
}

MethodResult Decode(App&, std::string_view params) {
  auto hex = oneText<kHex>(params);
  if (!hex) return util::fail(hex.error());
  auto decoded = winwallet::DecodeHex(*hex);
  if (!decoded) return util::fail(decoded.error());
  return util::Json(decoded->record);
}

MethodResult Broadcast(App& app, std::string_view params) {
  auto hex = oneText<kHex>(params);
  if (!hex) return util::fail(hex.error());
  const util::Context ctx = util::Context::Background().WithTimeout(kBroadcastDeadline);
  auto sent = winwallet::BroadcastHex(ctx, *app.client(), *hex);
  // The outcome is in the id field, so that is tested, not the struct around it.
  if (!sent.id) return util::fail(sent.id.error());
  util::Json out{{"txid", *sent.id}};
  // The node already had this very transaction: say where, so nobody signs it again.
  if (!sent.held.empty()) out["held"] = sent.held;
  return out;
}

MethodResult LoadTxFile(App& app, std::string_view) {
  auto dialogs = dialogsOf(app);
  if (!dialogs) return util::fail(dialogs.error());
  auto path = (*dialogs)->Open("Load a signed transaction", kTxFileFilter);
  if (!path) return util::fail(path.error());
  // An empty path means no file was chosen; the page gets an empty result, not an error.
  if (path->empty()) return std::nullopt;
  auto text = readCapped(*path, kMaxTxFileBytes);
  if (!text) return util::fail(text.error());
  if (text->size() > kMaxTxFileBytes) return util::fail("that file is too big to be a QEL transaction");
  // Trimmed only after the size check, so surrounding white space counts towards the limit but
  // does not reach the page.
  return util::Json(std::string(util::TrimSpace(*text)));
}

MethodResult SaveText(App& app, std::string_view params) {
  SaveTextParams p;
  if (auto ok = decodeParams(params, p); !ok) return util::fail(ok.error());
  // The page may leave the choice of filter to this method by sending an empty one.
  if (p.filter.empty()) p.filter = kTextFilter;
  auto dialogs = dialogsOf(app);
  if (!dialogs) return util::fail(dialogs.error());
  auto path = (*dialogs)->Save("Save", p.name, p.filter);
  if (!path) return util::fail(path.error());
  // As in LoadTxFile, no path means no choice was made, and nothing is written.
  if (path->empty()) return std::nullopt;
  // The dialog's path is UTF-8 text; on Windows a path made from a plain string would read it in
  // the legacy code page.
  if (auto written = util::WriteFileAtomic(util::PathFromUtf8(*path), p.text, {.mode = 0600}); !written) {
    return util::fail(written.error());
  }
  return util::Json(*path);
}

MethodResult Clipboard(App& app, std::string_view params) {
  auto text = oneText<kText>(params);
  if (!text) return util::fail(text.error());
  auto dialogs = dialogsOf(app);
  if (!dialogs) return util::fail(dialogs.error());
  if (auto ok = (*dialogs)->Clipboard(*text); !ok) return util::fail(ok.error());
  return util::Json(true);
}

MethodResult OpenDataDir(App& app, std::string_view) {
  auto dialogs = dialogsOf(app);
  if (!dialogs) return util::fail(dialogs.error());
  const std::filesystem::path dir = winwallet::DataDir();
  (void)util::MakeDirs(dir, 0700);  // the folder view shows the failure better than a message could
  (*dialogs)->OpenFolder(dir.string());
  return util::Json(true);
}

}  // namespace qel::bridge::methods
