/*
 * Reports a thread's blocking scopes to the listener installed on that thread, if any.
 */
#include "pelorand/util/async/executor.h"

namespace pelorand::util {
namespace {
thread_local BlockingScope::Listener* tListener = nullptr;
}  // namespace

// Keeping the pointer in the scope sends both calls to one listener.
BlockingScope::BlockingScope() : listener_(tListener) {
  if (listener_ != nullptr) listener_->blockingBegins();
}

BlockingScope::~BlockingScope() {
  if (listener_ != nullptr) listener_->blockingEnds();
}

void BlockingScope::setThreadListener(Listener* listener) noexcept { tListener = listener; }

}  // namespace pelorand::util
