// Cancellation and time limits for one operation. Copies share state; a child made with
// WithCancel/WithTimeout ends when its parent ends, never the other way round.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <functional>
#include <stop_token>

#include "util/error.h"

namespace qel::util {

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // A context that is never cancelled and has no deadline.
  static Context Background();

  Context WithCancel() const;
  Context WithTimeout(Clock::duration timeout) const;
  Context WithDeadline(Clock::time_point deadline) const;

  // Cancels this context and every child made from it. Safe from any thread, idempotent.
  void Cancel() const;

  // True once cancelled or past the deadline.
  bool Done() const;
  // nullopt while the context runs; otherwise "context canceled" (kind Cancelled) or
  // "context deadline exceeded" (kind DeadlineExceeded).
  std::optional<Error> Err() const;

  std::stop_token Token() const;
  std::optional<Clock::time_point> Deadline() const;

  // Sleeps for the given time or until the context ends; returns false when it ended.
  bool SleepFor(Clock::duration duration) const;

 private:
  struct State;
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

Error CancelledError();
Error DeadlineError();

}  // namespace qel::util
