// A task that a thread runs: the bodies of the launcher's pump threads.
#pragma once

namespace vorn::constants {

class Runnable {
 public:
  virtual ~Runnable() = default;
  virtual void run() = 0;
};

}  // namespace vorn::constants
