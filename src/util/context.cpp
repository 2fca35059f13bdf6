/*
 * Links contexts into a tree in which a stop request travels down and never up. Each child
 * registers a callback on its parent's stop token that stops the child's own source, which in turn
 * reaches grandchildren. Deadlines are copied at creation and compared with the clock when asked,
 * so a passed deadline does not trigger Token().
 */
#include "util/context.h"

#include <condition_variable>
#include <mutex>

namespace qel::util {

struct Context::State {
  std::stop_source source;
  std::optional<Clock::time_point> deadline;
  std::shared_ptr<State> parent;  // keeps the parent alive while the child is linked to it
  // Declared after parent and so destroyed before it: the callback is unregistered while the
  // parent's state still exists.
  std::optional<std::stop_callback<std::function<void()>>> link;
};

Error CancelledError() { return Error("context canceled", ErrorKind::Cancelled); }
Error DeadlineError() { return Error("context deadline exceeded", ErrorKind::DeadlineExceeded); }

Context Context::Background() { return Context(std::make_shared<State>()); }

Context Context::WithDeadline(Clock::time_point deadline) const {
  auto child = std::make_shared<State>();
  child->parent = state_;
  child->deadline = deadline;
  // A child may shorten the limit it inherits but not extend it.
  if (state_->deadline && *state_->deadline < deadline) child->deadline = state_->deadline;
  // The callback captures the source, which shares the stop state, because capturing the child
  // itself would make an ownership cycle.
  std::stop_source child_source = child->source;
  // If the parent has already stopped, the callback runs right here and the child starts out
  // cancelled.
  child->link.emplace(state_->source.get_token(), std::function<void()>([child_source]() mutable {
                        child_source.request_stop();
                      }));
  return Context(child);
}

Context Context::WithCancel() const {
  auto child = std::make_shared<State>();
  child->parent = state_;
  child->deadline = state_->deadline;
  std::stop_source child_source = child->source;
  child->link.emplace(state_->source.get_token(), std::function<void()>([child_source]() mutable {
                        child_source.request_stop();
                      }));
  return Context(child);
}

Context Context::WithTimeout(Clock::duration timeout) const { return WithDeadline(Clock::now() + timeout); }

void Context::Cancel() const { state_->source.request_stop(); }

std::optional<Error> Context::Err() const {
  if (state_->source.stop_requested()) return CancelledError();
  if (state_->deadline && Clock::now() >= *state_->deadline) return DeadlineError();
  return std::nullopt;
}

bool Context::Done() const { return Err().has_value(); }

std::stop_token Context::Token() const { return state_->source.get_token(); }

std::optional<Context::Clock::time_point> Context::Deadline() const { return state_->deadline; }

bool Context::SleepFor(Clock::duration duration) const {
  auto until = Clock::now() + duration;
  if (state_->deadline && *state_->deadline < until) until = *state_->deadline;
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  // The constant false keeps a spurious wakeup from ending the sleep early.
  cv.wait_until(lock, Token(), until, [] { return false; });
  return !Done();
}

}  // namespace qel::util
