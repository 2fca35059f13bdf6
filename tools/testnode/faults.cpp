// Fault injection: the scripted faults, how they are set and taken per request, and how each is served.
#include "testnode/faults.h"

#include <httplib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "testnode/server.h"

namespace qel::testnode {

Fault Fault::HTTPStatus(int status, std::string body) {
  return Fault{.kind = Kind::Status, .status = status, .body = std::move(body)};
}
Fault Fault::HTML() {
  return Raw("<!DOCTYPE html><html><head><title>Welcome</title></head><body>It works!</body></html>", "text/html");
}
Fault Fault::Raw(std::string body, std::string content_type) {
  return Fault{.kind = Kind::Body, .body = std::move(body), .content_type = std::move(content_type)};
}
Fault Fault::WrongResult(util::Json value) { return Fault{.kind = Kind::Result, .value = std::move(value)}; }
Fault Fault::ErrorMember(util::Json value) { return Fault{.kind = Kind::Error, .value = std::move(value)}; }
// Unlike WrongResult and ErrorMember, whose value is served inside the envelope, this value is the
// whole reply, so a test can script a wrong id or leave members out.
Fault Fault::Reply(util::Json value) { return Fault{.kind = Kind::Envelope, .value = std::move(value)}; }
Fault Fault::HugeBody(std::size_t bytes) { return Fault{.kind = Kind::Huge, .size = bytes}; }
Fault Fault::StallForever() { return Fault{.kind = Kind::Stall}; }
Fault Fault::DelayBy(std::chrono::milliseconds delay) { return Fault{.kind = Kind::Delay, .delay = delay}; }
Fault Fault::CutMidBody() { return Fault{.kind = Kind::CutOff}; }
Fault Fault::RedirectTo(std::string location) { return Fault{.kind = Kind::Redirect, .location = std::move(location)}; }
Fault Fault::ResetConnection() { return Fault{.kind = Kind::Reset}; }

void TestNode::SetPathStatus(std::string path, int status) {
  std::lock_guard lock(mu_);
  path_status_[std::move(path)] = status;
}
void TestNode::SetFault(std::string method, Fault fault) {
  std::lock_guard lock(mu_);
  faults_[std::move(method)] = std::move(fault);
}
// Drops path statuses and per-height entries as well as method faults, under one lock, so no
// request sees a half-cleared script.
void TestNode::ClearFaults() {
  std::lock_guard lock(mu_);
  faults_.clear();
  failing_heights_.clear();
  height_faults_.clear();
  path_status_.clear();
}
void TestNode::FaultHeight(std::uint64_t height, Fault fault) {
  std::lock_guard lock(mu_);
  // A second fault for the same height replaces the first, along with whatever count it had left.
  height_faults_[height] = std::move(fault);
}
void TestNode::FailHeight(std::uint64_t height, int times) {
  std::lock_guard lock(mu_);
  failing_heights_[height] = times;
}

// Called with mu_ held.
std::optional<Fault> TestNode::takeFault(const std::string& method, const util::Json& params) {
  // A fault set for a block height goes before any set for the method. A getblock without an
  // unsigned height, or with one that has no fault, falls through to the method lookup.
  if (method == "getblock" && params.is_object()) {
    const util::Json* h = util::FindKey(params, "height");
    if (h && h->is_number_unsigned()) {
      if (auto it = height_faults_.find(h->get<std::uint64_t>()); it != height_faults_.end()) {
        Fault f = it->second;
        // The copy is taken first because the entry may be erased here. With times 2, the first
        // request leaves 1, the second reaches 0 and removes the entry, and the third finds
        // nothing. An entry that starts at 0 or below is not counted down and stays until it is
        // replaced or cleared.
        if (it->second.times > 0 && --it->second.times == 0) height_faults_.erase(it);
        return f;
      }
    }
  }
  // The method's own fault wins over "*", and only the one that is taken is counted down, so a
  // wildcard's count is untouched while a specific fault answers.
  for (const std::string& key : {method, std::string("*")}) {
    auto it = faults_.find(key);
    if (it == faults_.end()) continue;
    Fault f = it->second;
    if (it->second.times > 0 && --it->second.times == 0) faults_.erase(it);
    return f;
  }
  return std::nullopt;
}

bool ServeFault(const Fault& fault, const util::Json& id, httplib::Response& res, const StopWait& wait_for_stop) {
  using K = Fault::Kind;
  switch (fault.kind) {
    case K::Status:
      res.status = fault.status;
      res.set_content(fault.body, "text/plain");
      return true;
    case K::Body:
      res.set_content(fault.body, fault.content_type.c_str());
      return true;
    case K::Result:
      SetEnvelope(res, id, "result", fault.value);
      return true;
    case K::Error:
      SetEnvelope(res, id, "error", fault.value);
      return true;
    case K::Envelope:
      SetJSON(res, fault.value);
      return true;
    case K::Huge: {
      std::string head = "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":\"";
      std::string body = head;
      // The two bytes held back are the closing quote and brace, so the body is exactly fault.size
      // long: for 100, the 34-byte head, 64 fillers and 2 to close. Sizes below 36 give the head
      // and the close alone, which is still valid JSON.
      body.resize(std::max(fault.size, head.size() + 2) - 2, 'a');
      body += "\"}";
      res.set_content(std::move(body), "application/json");
      return true;
    }
    case K::Stall: {
      // The provider is called repeatedly after this function has returned, so its state lives in
      // captures; the shared flag holds even if the provider is copied.
      auto started = std::make_shared<bool>(false);
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      res.set_chunked_content_provider("application/json", [wait_for_stop, started, deadline](std::size_t, httplib::DataSink& sink) {
        if (!*started) {
          *started = true;
          const std::string head = "{\"jsonrpc\":\"2.0\",\"result\":";
          return sink.write(head.data(), head.size());
        }
        // The wait paces the spaces at about ten a second and notices a stop within the same call;
        // the deadline ends a stalled reply after two minutes at the latest.
        if (wait_for_stop(std::chrono::milliseconds(100)) || std::chrono::steady_clock::now() > deadline) return false;
        return sink.write(" ", 1);  // white space keeps the reply open without ending it
      });
      return true;
    }
    case K::Delay:
      // Returns early when the node stops, so a long delay does not hold up shutdown.
      wait_for_stop(fault.delay);
      return false;  // then answer normally
    case K::CutOff:
      // The text breaks off inside the result object, so what arrives is incomplete both as JSON
      // and as a chunked reply.
      res.set_chunked_content_provider("application/json", [sent = false](std::size_t, httplib::DataSink& sink) mutable {
        if (sent) return false;  // ends the connection without the closing chunk
        sent = true;
        const std::string part = "{\"jsonrpc\":\"2.0\",\"result\":{\"network\":";
        return sink.write(part.data(), part.size());
      });
      return true;
    case K::Redirect:
      res.set_redirect(fault.location, 302);
      return true;
    case K::Reset:
      ResetConnection();
      return true;
  }
  return false;  // no fault of a known kind: answer normally
}

}  // namespace qel::testnode
