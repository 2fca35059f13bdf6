// Limits on passphrase work in the bridge. Key stretching takes a quarter of a GiB and most of a
// second, and anyone who holds the run's token may ask for it: so one stretching runs at a time
// (another call is told at once that the wallet is busy, rather than queueing with its
// passphrase and its connection held), and after wrong passphrases each next try has to wait
// longer, for the rest of the run or until a right one.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

#include "util/error.h"

namespace qel::bridge {

inline constexpr const char* kStretchBusy =
    "The wallet is already checking a passphrase. Try again when that has finished.";

class PassphraseGuard {
 public:
  using Clock = std::chrono::steady_clock;

  // Wrong passphrases that cost no wait: a typo or two.
  static constexpr int kFreeTries = 2;
  // The wait after the third wrong passphrase in a row; it doubles with each further one.
  static constexpr std::chrono::seconds kFirstWait{2};
  static constexpr std::chrono::seconds kLongestWait{60};

  // The right to stretch a key, held for one method. When it checked a passphrase, the method
  // tells how that went (wrong() or right()); a turn that only encrypts tells nothing.
  class Turn {
   public:
    Turn(Turn&& other) noexcept : guard_(std::exchange(other.guard_, nullptr)) {}
    Turn& operator=(Turn&&) = delete;
    ~Turn();
    // The passphrase did not open the wallet: the next try waits.
    void wrong();
    // It opened the wallet: the count of wrong ones starts again.
    void right();
    // Tells wrong() for the wrong-passphrase error, right() for success, nothing else otherwise.
    void outcome(const util::Status& unlocked);
    template <class T>
    void outcome(const util::Result<T>& unlocked) {
      outcome(unlocked ? util::Status{} : util::Status(util::fail(unlocked.error())));
    }

   private:
    friend class PassphraseGuard;
    explicit Turn(PassphraseGuard* guard) : guard_(guard) {}
    PassphraseGuard* guard_;
  };

  // A turn, or the sentence why not now: kStretchBusy while another turn is held, or
  // "Too many wrong passphrases. Wait %d seconds, then try again." while the wait after wrong
  // passphrases runs.
  util::Result<Turn> begin();
  // What begin() would refuse with now, without taking a turn: for methods that have work to do
  // (asking the node) before they stretch a key.
  util::Status ready();

  // How long a try made now would have to wait (zero when it may go ahead).
  Clock::duration waitLeft();
  // Wrong passphrases in a row so far.
  int wrongInARow();

  // Test seam: the clock the waits are measured on.
  void setClockForTesting(std::function<Clock::time_point()> now);

 private:
  Clock::time_point now() const { return now_ ? now_() : Clock::now(); }
  Clock::duration waitAfter(int wrong) const;
  Clock::duration waitLeftLocked() const;
  util::Status readyLocked() const;

  std::mutex mu_;
  bool busy_ = false;                     // guarded by mu_
  int wrong_ = 0;                         // guarded by mu_
  Clock::time_point lastWrong_{};         // guarded by mu_
  std::function<Clock::time_point()> now_;  // set before use, by tests only
};

}  // namespace qel::bridge
