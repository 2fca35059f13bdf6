#include "host/conversation.h"

#include <algorithm>

#include "host/reply_proof.h"

namespace qel::host {
namespace {

// What one read may add while a body comes in; the body itself is kept only up to its limit.
constexpr std::size_t kBodyReadSize = 64 * 1024;

const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    default:
      return "Error";
  }
}

}  // namespace

std::string Frame(const Answer& answer, bool with_body, bool then_close) {
  std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) + "\r\n";
  for (const auto& [name, value] : answer.headers) out += name + ": " + value + "\r\n";
  out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
  if (then_close) out += "Connection: close\r\n";
  out += "\r\n";
  if (with_body) out += answer.body;
  return out;
}

Conversation::~Conversation() { bridge::WipeText(buffer_); }

std::size_t Conversation::Room() const {
  switch (state_) {
    case State::Head:
      // Up to the limit and no further, so that a head's buffer never grows past it.
      return buffer_.size() >= kMaxHeadBytes ? 0 : kMaxHeadBytes - buffer_.size();
    case State::Body:
      return kBodyReadSize;
    default:
      return 0;
  }
}

void Conversation::Feed(std::string_view bytes) { buffer_.append(bytes); }

Step Conversation::Next() {
  switch (state_) {
    case State::Head:
      return headStep();
    case State::Body:
      return bodyStep();
    case State::Calling:
      return Step{};
    case State::Answering: {
      Step step = std::move(*answer_);
      answer_.reset();
      state_ = step.then_close ? State::Closed : State::Head;
      return step;
    }
    case State::Closed:
      break;
  }
  return Step{.kind = Step::Kind::Close};
}

Step Conversation::send(const Answer& answer, bool then_close) {
  if (then_close) state_ = State::Closed;
  return Step{.kind = Step::Kind::Send, .bytes = Frame(answer, !head_request_, then_close), .then_close = then_close};
}

Step Conversation::headStep() {
  // Empty lines before a request are allowed (some clients send one after a body).
  std::size_t skip = 0;
  while (buffer_.compare(skip, 2, "\r\n") == 0) skip += 2;
  if (skip > 0) {
    buffer_.erase(0, skip);
    scanned_ = 0;
    lines_ = 0;
  }
  // Searched once: from where the last search stopped, less what could be the start of "\r\n\r\n".
  const std::size_t from = scanned_ > 3 ? scanned_ - 3 : 0;
  const std::size_t end = buffer_.find("\r\n\r\n", from);
  const std::size_t limit = end == std::string::npos ? buffer_.size() : end + 4;
  lines_ += static_cast<std::size_t>(std::count(buffer_.begin() + static_cast<std::ptrdiff_t>(scanned_),
                                                buffer_.begin() + static_cast<std::ptrdiff_t>(limit), '\n'));
  scanned_ = limit;
  // The request line, the header lines and the empty line.
  const bool too_big = (end == std::string::npos ? buffer_.size() >= kMaxHeadBytes : limit > kMaxHeadBytes) ||
                       lines_ > kMaxHeaderLines + 2;
  if (end == std::string::npos && !too_big) {
    if (ended_) {
      state_ = State::Closed;
      return Step{.kind = Step::Kind::Close};
    }
    return Step{};
  }
  head_request_ = false;
  if (too_big) return send(Refusal(400), true);

  std::optional<RequestHead> head = ParseHead(std::string_view(buffer_).substr(0, end + 4));
  buffer_.erase(0, end + 4);
  scanned_ = 0;
  lines_ = 0;
  if (!head) return send(Refusal(400), true);
  head_request_ = head->method == "HEAD";

  const Decision decision = Decide(RequestFacts{.method = head->method,
                                                .path = head->path,
                                                .query_token = head->query_token,
                                                .host = head->host,
                                                .token_header = head->token_header,
                                                .origin = head->origin},
                                   *routes_);
  const bool declares_body = head->body_length > 0 || head->body_unframed;
  if (decision != Decision::CallBridge) {
    // A declared body is not read (not even to throw it away): the connection ends instead.
    const bool then_close = head->close || declares_body;
    switch (decision) {
      case Decision::ServePage:
        if (routes_->page_with_state && routes_->call) {
          // The state is read on the bridge's threads (it reads files); the page waits for it.
          page_call_ = true;
          page_close_ = then_close;
          state_ = State::Calling;
          return Step{.kind = Step::Kind::Call, .request = bridge::ApiRequest{.id = 0, .method = "state", .params = "null"}};
        }
        return send(PageAnswer(*routes_), then_close);
      case Decision::Forbidden:
        return send(Refusal(403), then_close);
      default:
        if (head->method == "GET" && head->path == "/" && head->host == routes_->host_address) {
          return send(BareAddressRefusal(), then_close);
        }
        return send(Refusal(404), then_close);
    }
  }
  if (routes_->accepted) routes_->accepted();
  nonce_ = std::move(head->nonce);
  sealed_ = head->sealed;
  tab_ = std::move(head->tab);
  // A body sent in chunks has no length given up front; this server reads only declared lengths.
  if (head->body_unframed) return send(ProvenRefusal(*routes_, 400, nonce_), true);
  close_after_ = head->close;
  body_left_ = head->body_length;
  body_.emplace();
  state_ = State::Body;
  return bodyStep();
}

Step Conversation::bodyStep() {
  const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(body_left_, buffer_.size()));
  body_->Append(buffer_.data(), take);
  std::fill_n(buffer_.begin(), take, '\0');
  buffer_.erase(0, take);
  body_left_ -= take;
  if (body_left_ > 0) {
    if (ended_) {
      state_ = State::Closed;
      return Step{.kind = Step::Kind::Close};
    }
    return Step{};
  }
  std::optional<bridge::ApiRequest> request = DecodeCallBody(sealed_, body_->kept(), routes_->token, nonce_);
  body_.reset();
  if (!request) {
    state_ = State::Head;
    return send(ProvenRefusal(*routes_, 400, nonce_), close_after_);
  }
  if (request->method == "pageClosed") {
    // A page's goodbye is the host's business: the idle rule hears of it, the bridge does not.
    if (routes_->page_closed) routes_->page_closed(tab_);
    bridge::ApiReply bye;
    bye.id = request->id;
    bye.ok = true;
    state_ = State::Head;
    return send(BridgeAnswer(*routes_, bye, nonce_), close_after_);
  }
  if (routes_->page_seen) routes_->page_seen(tab_);
  state_ = State::Calling;
  return Step{.kind = Step::Kind::Call, .request = std::move(request)};
}

void Conversation::Reply(const bridge::ApiReply& reply) {
  if (state_ != State::Calling) return;
  if (page_call_) {
    // Without a state the page asks for it itself, as it always could.
    page_call_ = false;
    const util::Json* state = reply.ok && reply.result ? &*reply.result : nullptr;
    answer_ = send(PageAnswer(*routes_, state), page_close_);
    state_ = State::Answering;
    return;
  }
  head_request_ = false;
  answer_ = send(BridgeAnswer(*routes_, reply, nonce_), close_after_);
  state_ = State::Answering;
}

}  // namespace qel::host
