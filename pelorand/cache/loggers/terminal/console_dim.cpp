/*
 * Serves a cached terminal size and measures again once the SIGWINCH count has moved. The handler
 * bumps an atomic counter and passes the signal on; a lookup compares the counter with the stamp
 * of the last measurement and takes the lock only when they differ.
 */
#include "pelorand/cache/loggers/terminal/console_dim.h"

#include <signal.h>

#include <cstring>

#include "pelorand/os/never_destroyed.h"

namespace pelorand::cache::internal {
namespace {

std::atomic<std::uint64_t> winchCount{0};
// A counter built on a lock could deadlock when the handler interrupts the lock's holder.
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

struct sigaction previousAction {};

extern "C" void onWinch(int signo, siginfo_t* info, void* context) {
  winchCount.fetch_add(1, std::memory_order_relaxed);
  if (previousAction.sa_flags & SA_SIGINFO) {
    if (previousAction.sa_sigaction != nullptr) previousAction.sa_sigaction(signo, info, context);
  } else if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN &&
             previousAction.sa_handler != nullptr) {
    previousAction.sa_handler(signo);
  }
}

}  // namespace

bool SigWinch::install() {
  // Runs once even with concurrent callers. A second sigaction would save onWinch as its own
  // predecessor, and it would then call itself without end.
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_sigaction = &onWinch;
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGWINCH, &action, &previousAction) == 0;
  }();
  return installed;
}

std::uint64_t SigWinch::count() { return winchCount.load(std::memory_order_relaxed); }

ConsoleDim& ConsoleDim::get() {
  static os::NeverDestroyed<ConsoleDim> instance(&Terminal::consoleDims);
  return *instance;
}

Dims ConsoleDim::dims() {
  // The plus one keeps 0 free for "nothing cached": before any signal the stamp is 1.
  const std::uint64_t now = SigWinch::count() + 1;
  if (measuredAt_.load(std::memory_order_acquire) == now) return unpack(dims_.load(std::memory_order_relaxed));
  std::lock_guard lock(lock_);
  if (!initialized_) {
    // A refused handler leaves the first measurement in use for good.
    setup_();
    initialized_ = true;
  }
  const std::uint64_t at = SigWinch::count() + 1;
  if (measuredAt_.load(std::memory_order_relaxed) == at) return unpack(dims_.load(std::memory_order_relaxed));
  // A signal during the measurement moves the count past `at`, so the next lookup measures again.
  Dims dims = measure_();
  measuredAt_.store(0, std::memory_order_relaxed);
  dims_.store(pack(dims), std::memory_order_relaxed);
  // Pairs with the acquire load above: a reader that sees this stamp also sees the size stored
  // before it.
  measuredAt_.store(at, std::memory_order_release);
  return dims;
}

}  // namespace pelorand::cache::internal
