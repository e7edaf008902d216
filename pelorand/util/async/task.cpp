#include "pelorand/util/async/task.h"

#include "pelorand/util/async/error_text.h"

#include <vector>

namespace pelorand::util {

WrappedException::WrappedException(std::exception_ptr cause)
    : cause_(std::move(cause)), message_(errorText(cause_)) {}

namespace detail {

void releaseNode(std::shared_ptr<const TaskNode>&& node) noexcept { releaseIteratively(std::move(node)); }

// Starts a chain of stages without recursion: walk down to the first node that starts by
// itself, start it, then attach each stage on the way back up.
std::shared_ptr<void> runNode(const TaskNode& node, Executor& executor) {
  constexpr std::size_t kInline = 16;
  const TaskNode* inlineStages[kInline];
  std::vector<const TaskNode*> moreStages;
  std::size_t count = 0;
  const TaskNode* current = &node;
  while (const TaskNode* s = current->source()) {
    if (count < kInline) {
      inlineStages[count] = current;
    } else {
      moreStages.push_back(current);
    }
    ++count;
    current = s;
  }
  auto future = current->start(executor);
  while (count > 0) {
    --count;
    const TaskNode* stage = count < kInline ? inlineStages[count] : moreStages[count - kInline];
    future = stage->attach(executor, std::move(future));
  }
  return future;
}

std::shared_ptr<void> TaskNode::start(Executor&) const {
  throw std::logic_error("a task stage cannot start without its source");
}

std::shared_ptr<void> TaskNode::attach(Executor&, std::shared_ptr<void>) const {
  throw std::logic_error("a task without source has nothing to attach to");
}

}  // namespace detail
}  // namespace pelorand::util
