/*
 * Lets one key stretching run at a time and makes callers wait after repeated wrong passphrases. A
 * caller obtains a Turn, which marks the guard busy until it is destroyed, and reports through it
 * whether the passphrase was right. Those reports move the shared counter and time stamp from
 * which the next wait is computed. The mutex is held only for these short updates, not during the
 * stretching, and the guard must outlive its turns.
 */
#include "bridge/passphrase_guard.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace qel::bridge {

// A moved-from turn has no guard and must do nothing: begin() still holds the mutex while its
// temporary dies, and locking again would deadlock.
PassphraseGuard::Turn::~Turn() {
  if (guard_ == nullptr) return;
  std::lock_guard lock(guard_->mu_);
  guard_->busy_ = false;
}

void PassphraseGuard::Turn::wrong() {
  if (guard_ == nullptr) return;
  std::lock_guard lock(guard_->mu_);
  ++guard_->wrong_;
  guard_->lastWrong_ = guard_->now();
}

void PassphraseGuard::Turn::right() {
  if (guard_ == nullptr) return;
  std::lock_guard lock(guard_->mu_);
  guard_->wrong_ = 0;
}

// Other failures, such as an unreadable file, say nothing about the passphrase and leave the count
// as it was.
void PassphraseGuard::Turn::outcome(const util::Status& unlocked) {
  if (unlocked) {
    right();
  } else if (unlocked.error().is(util::ErrorKind::WalletWrongPassphrase) ||
             unlocked.error().is(util::ErrorKind::KeystoreWrongPassphrase)) {
    wrong();
  }
}

// The caller must hold mu_.
util::Status PassphraseGuard::readyLocked() const {
  if (busy_) return util::fail(kStretchBusy);
  if (const Clock::duration left = waitLeftLocked(); left > Clock::duration::zero()) {
    // Whole seconds, rounded up: "wait 0 seconds" would be wrong.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
    return util::fail(fmt::format("Too many wrong passphrases. Wait {} second{}, then try again.", seconds,
                                  seconds == 1 ? "" : "s"));
  }
  return {};
}

util::Status PassphraseGuard::ready() {
  std::lock_guard lock(mu_);
  return readyLocked();
}

util::Result<PassphraseGuard::Turn> PassphraseGuard::begin() {
  std::lock_guard lock(mu_);
  if (auto ok = readyLocked(); !ok) return util::fail(ok.error());
  busy_ = true;
  return Turn(this);
}

// Third wrong try 2 s, then 4, 8, 16, 32; the eighth would give 64 and is cut to 60. Limiting the
// doublings to 16 keeps the shift in range however high the count grows.
PassphraseGuard::Clock::duration PassphraseGuard::waitAfter(int wrong) const {
  if (wrong <= kFreeTries) return Clock::duration::zero();
  const int doublings = std::min(wrong - kFreeTries - 1, 16);
  const auto wait = kFirstWait * (std::int64_t{1} << doublings);
  return std::min<Clock::duration>(wait, kLongestWait);
}

PassphraseGuard::Clock::duration PassphraseGuard::waitLeftLocked() const {
  const Clock::duration wait = waitAfter(wrong_);
  if (wait == Clock::duration::zero()) return wait;
  const Clock::duration passed = now() - lastWrong_;
  return passed >= wait ? Clock::duration::zero() : wait - passed;
}

PassphraseGuard::Clock::duration PassphraseGuard::waitLeft() {
  std::lock_guard lock(mu_);
  return waitLeftLocked();
}

int PassphraseGuard::wrongInARow() {
  std::lock_guard lock(mu_);
  return wrong_;
}

void PassphraseGuard::setClockForTesting(std::function<Clock::time_point()> now) {
  std::lock_guard lock(mu_);
  now_ = std::move(now);
}

}  // namespace qel::bridge
