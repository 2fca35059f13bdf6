#include "bridge/envelope.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace qel::bridge {
namespace {

// Collects the serializer's output and wipes every buffer it outgrows, so writing the params
// text leaves no stray copies of a passphrase's numbers in freed memory.
class WipingSink final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  explicit WipingSink(std::string& out) : out_(out) {}
  void write_character(char c) override {
    grow(1);
    out_.push_back(c);
  }
  void write_characters(const char* s, std::size_t length) override {
    grow(length);
    out_.append(s, length);
  }

 private:
  void grow(std::size_t more) {
    if (out_.size() + more <= out_.capacity()) return;
    std::string bigger;
    bigger.reserve(std::max(out_.capacity() * 2, out_.size() + more));
    bigger.append(out_);
    WipeText(out_);
    out_.swap(bigger);
  }
  std::string& out_;
};

// Compact JSON text of a value, with every temporary buffer wiped (the serializer keeps the
// digits of the last number it wrote in a buffer of its own).
std::string dumpWiped(const util::Json& value) {
  using Serializer = nlohmann::detail::serializer<util::Json>;
  std::string out;
  out.reserve(64);
  alignas(Serializer) unsigned char storage[sizeof(Serializer)];
  auto* serializer = new (storage) Serializer(std::make_shared<WipingSink>(out), ' ', util::Json::error_handler_t::replace);
  serializer->dump(value, false, false, 0);
  serializer->~Serializer();
  util::Wipe(storage, sizeof storage);
  return out;
}

// Nesting depth, found without recursion.
int depthOf(const util::Json& value, int limit) {
  std::vector<std::pair<const util::Json*, int>> todo{{&value, 1}};
  int deepest = 0;
  while (!todo.empty()) {
    auto [v, depth] = todo.back();
    todo.pop_back();
    deepest = std::max(deepest, depth);
    if (deepest > limit) break;
    if (v->is_structured()) {
      for (const util::Json& child : *v) todo.emplace_back(&child, depth + 1);
    }
  }
  return deepest;
}

}  // namespace

void WipeText(std::string& text) {
  // resize writes zeros into the spare capacity without reallocating; Wipe then clears it all in
  // a way the compiler cannot drop.
  text.resize(text.capacity());
  util::Wipe(text.data(), text.size());
  text.clear();
}

void ScrubJSON(util::Json& value) {
  // An explicit stack: a hostile request may nest thousands of levels deep.
  std::vector<util::Json*> todo{&value};
  while (!todo.empty()) {
    util::Json* v = todo.back();
    todo.pop_back();
    switch (v->type()) {
      case util::Json::value_t::object:
      case util::Json::value_t::array:
        for (util::Json& child : *v) todo.push_back(&child);
        break;
      case util::Json::value_t::string:
        WipeText(v->get_ref<util::Json::string_t&>());
        break;
      // Numbers are overwritten where they are stored; assigning a new value would move the old
      // one into a temporary first.
      case util::Json::value_t::number_integer:
        v->get_ref<util::Json::number_integer_t&>() = 0;
        break;
      case util::Json::value_t::number_unsigned:
        v->get_ref<util::Json::number_unsigned_t&>() = 0;
        break;
      case util::Json::value_t::number_float:
        v->get_ref<util::Json::number_float_t&>() = 0;
        break;
      default:
        break;
    }
  }
}

util::Result<ApiRequest> DecodeRequest(const util::Json& value) {
  if (!value.is_object()) return util::fail("a request must be a JSON object");
  ApiRequest req;
  if (const util::Json* id = util::FindKey(value, "id"); id != nullptr && !id->is_null()) {
    if (!id->is_number_integer() ||
        (id->is_number_unsigned() && id->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))) {
      return util::fail("the request's id must be a whole number");
    }
    req.id = id->get<std::int64_t>();
  }
  if (const util::Json* method = util::FindKey(value, "method"); method != nullptr && !method->is_null()) {
    if (!method->is_string()) return util::fail("the request's method must be a text");
    req.method = method->get<std::string>();
  }
  if (const util::Json* params = util::FindKey(value, "params"); params != nullptr) {
    if (depthOf(*params, kMaxParamsDepth) > kMaxParamsDepth) return util::fail("the parameters are nested too deeply");
    req.params = dumpWiped(*params);
  }
  return req;
}

std::string EncodeReply(const ApiReply& reply) {
  util::Json out = util::Json::object();
  out["id"] = reply.id;
  out["ok"] = reply.ok;
  if (reply.result) out["result"] = *reply.result;
  if (!reply.error.empty()) out["error"] = reply.error;
  return util::DumpJSON(out, {.indent = -1, .escape_html = true});
}

util::Status from_json(const util::Json& value, Secret& out) {
  const auto refuse = [] { return util::fail("passphrase must be sent as bytes"); };
  out.wipe();
  if (value.is_null()) return {};
  if (!value.is_array()) return refuse();
  util::SecretBytes bytes(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const util::Json& element = value[i];
    // Only whole numbers within 64 bits: the parser turns fractions, exponents and larger
    // numbers into floating point, which is refused here.
    if (element.is_number_unsigned()) {
      bytes.data()[i] = static_cast<std::uint8_t>(element.get_ref<const util::Json::number_unsigned_t&>() & 0xff);
    } else if (element.is_number_integer()) {
      bytes.data()[i] = static_cast<std::uint8_t>(element.get_ref<const util::Json::number_integer_t&>() & 0xff);
    } else {
      return refuse();
    }
  }
  out.bytes() = std::move(bytes);
  return {};
}

}  // namespace qel::bridge
