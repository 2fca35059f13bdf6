// Wipes a method's passphrases when the method returns, on every path, success or failure.
#pragma once

#include <tuple>

namespace qel::bridge {

template <class... S>
class WipeOnReturn {
 public:
  explicit WipeOnReturn(S&... secrets) : secrets_(secrets...) {}
  WipeOnReturn(const WipeOnReturn&) = delete;
  WipeOnReturn& operator=(const WipeOnReturn&) = delete;
  ~WipeOnReturn() {
    std::apply([](auto&... s) { (s.wipe(), ...); }, secrets_);
  }

 private:
  std::tuple<S&...> secrets_;
};

}  // namespace qel::bridge
