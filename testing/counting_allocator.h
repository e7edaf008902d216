// A count of the global allocations of this process, for tests and benchmarks that must show
// that a path allocates nothing. Linking the `testing_counting_allocator` object library
// replaces the global operator new and delete, so only binaries that ask for it count.
#pragma once

namespace testing_support {

// Allocations made through operator new (every form) since the program started.
long allocationCount() noexcept;

}  // namespace testing_support
