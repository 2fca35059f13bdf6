/*
 * Keeps what the fuzz targets share: seed files written on request, one scratch folder per
 * process, file writing and a property check. The folder is made on first use and the same path
 * comes back afterwards, so QEL_HOME and a target's own files meet in one place. A setup step that
 * fails here ends the process, so no target runs on half prepared.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/params.h"
#include "core/private_key.h"
#include "core/tx.h"
#include "util/files.h"

namespace qel::fuzz {

void MaybeWriteSeeds(int argc, char** argv, Seeds (*make)()) {
  constexpr std::string_view kFlag = "--make-seeds=";
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Other arguments are passed over; without the flag the call simply returns, and the first
    // match writes the seeds and exits.
    if (!arg.starts_with(kFlag)) continue;
    const std::filesystem::path dir(std::string(arg.substr(kFlag.size())));
    if (!util::MakeDirs(dir)) {
      std::fprintf(stderr, "cannot make %s\n", dir.c_str());
      std::exit(1);
    }
    const Seeds seeds = make();
    for (std::size_t n = 0; n < seeds.size(); ++n) {
      // Equal names are overwritten but nothing is cleared: three seeds over five older ones leave
      // seed-3 and seed-4 behind.
      PutFile(dir / ("seed-" + std::to_string(n)), seeds[n]);
    }
    std::fprintf(stderr, "%zu seeds in %s\n", seeds.size(), dir.c_str());
    std::exit(0);
  }
}

const std::filesystem::path& ScratchDir() {
  static const std::filesystem::path dir = [] {
    // A memory-backed folder when there is one: the file targets write a file per input.
    std::error_code ec;
    const std::filesystem::path base =
        ::access("/dev/shm", W_OK) == 0 ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path(ec);
    std::string tmpl = (base / "qel-fuzz-XXXXXX").string();
    // mkdtemp replaces the X's inside tmpl itself, so tmpl names the real folder only after this
    // call.
    if (::mkdtemp(tmpl.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(ScratchDir(), ec);
    });
    return std::filesystem::path(tmpl);
  }();
  return dir;
}

void UseScratchHome() {
  // Set once per process, however many inputs call this; the 1 replaces a QEL_HOME inherited from
  // the environment.
  static const bool set = ::setenv("QEL_HOME", ScratchDir().c_str(), 1) == 0;
  Check(set, "QEL_HOME set");
}

std::string SampleSignedTx() {
  using namespace qel::core;
  auto key = PrivateKeyFromHex("4c0ab6625fdd4b97f9725e3f91fdaabefeb6d482746a4af40f53399132fc61c1").value();
  Tx tx;
  tx.From = key.EthAddress();
  tx.To = ParseAddress("0x00000000000000000000000000000000000000ff").value();
  tx.Amount = 150000000;
  tx.Fee = 10000;
  tx.Nonce = 7;
  tx.Sign(ParamsFor("mainnet").value(), key);
  const auto bytes = tx.Encode();
  return std::string(bytes.begin(), bytes.end());
}

void PutFile(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::perror(path.c_str());
    std::abort();
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may be short: if 4 of 10 bytes go out, the next round asks for 6 from offset 4. Zero
    // counts as failure, or the loop could spin forever.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      std::perror(path.c_str());
      std::abort();
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "property failed: %s\n", what);
  // Unlike assert, this still stops the run when NDEBUG is defined.
  std::abort();
}

}  // namespace qel::fuzz
