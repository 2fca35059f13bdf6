// One connection of the browser-mode server as a conversation in bytes, with no socket and no
// clock: bytes from the client go in, and out come the steps to take (send these bytes, run this
// bridge call, close). Requests are answered one at a time in the order they came, so several
// sent in one write (pipelined) get their answers in order. A request that is refused is answered
// and the connection then ends when a body was declared: that body is never read, and never
// taken for a request of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/envelope.h"
#include "host/browser_routes.h"
#include "host/request_body.h"
#include "host/request_head.h"

namespace qel::host {

struct Step {
  enum class Kind {
    Wait,   // nothing to do until more bytes come (or a bridge call ends)
    Send,   // send bytes; then close when then_close
    Call,   // run request on the bridge and give its reply to Reply
    Close,  // end the connection now, without an answer
  };
  Kind kind = Kind::Wait;
  std::string bytes{};
  bool then_close = false;
  std::optional<bridge::ApiRequest> request{};
};

class Conversation {
 public:
  explicit Conversation(std::shared_ptr<const Routes> routes) : routes_(std::move(routes)) {}
  ~Conversation();
  Conversation(const Conversation&) = delete;
  Conversation& operator=(const Conversation&) = delete;

  // How many more bytes the conversation takes now; 0 while a call runs or an answer waits, so
  // that a client cannot queue up work (or memory) faster than it is answered.
  std::size_t Room() const;
  void Feed(std::string_view bytes);
  // The client will send nothing more.
  void Ended() { ended_ = true; }

  // The next step; call until it is Wait (or Close).
  Step Next();
  // The reply to the last Call.
  void Reply(const bridge::ApiReply& reply);

  // True while a request (or its body) is awaited: the time it may take is the caller's to limit.
  bool Reading() const { return state_ == State::Head || state_ == State::Body; }

 private:
  enum class State { Head, Body, Calling, Answering, Closed };

  Step headStep();
  Step bodyStep();
  Step send(const Answer& answer, bool then_close);

  std::shared_ptr<const Routes> routes_;
  State state_ = State::Head;
  std::string buffer_;           // bytes received and not yet taken
  std::size_t scanned_ = 0;      // how far buffer_ was searched for the end of a head
  std::size_t lines_ = 0;        // line ends seen in that part
  bool ended_ = false;
  bool head_request_ = false;    // the current request is a HEAD: its answer has no body
  bool close_after_ = false;     // the current request's answer ends the connection
  std::uint64_t body_left_ = 0;
  std::optional<LimitedBody> body_;
  // The current call's nonce (its reply's proof and its body's seal), seal flag and page tab.
  std::string nonce_;
  bool sealed_ = false;
  std::string tab_;
  std::optional<Step> answer_;   // the reply to a call, framed, until Next hands it out
  bool page_call_ = false;       // the running call is the page's state: its reply goes into the page
  bool page_close_ = false;      // and the page's answer ends the connection
};

// An answer framed as HTTP/1.1 bytes: status line, headers, Content-Length, "Connection: close"
// when the connection ends after it, and the body unless the request was a HEAD.
std::string Frame(const Answer& answer, bool with_body, bool then_close);

}  // namespace qel::host
