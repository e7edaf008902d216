// The runtime's tuning constants, together, each with the measurement that set it. They
// trade keeping work on the thread where its data is against spreading it over threads;
// change one only with its benchmark run before and after (release preset).
#pragma once

#include <chrono>
#include <cstddef>

namespace pelorand::util::tuning {

// How long a pool thread that ran out of jobs keeps looking before it sleeps: long enough for
// the short job another pool runs between two steps of a chain, so that the next step needs
// no wake-up.
// Set with the hold of a pool job's jobs for its thread: the two together took a cached
// artifact lookup from about 650 µs to 110–170 µs.
inline constexpr std::chrono::microseconds kSpin{50};

// How long a job queued by a pool job stays reserved for that job's thread before another
// thread may take it: longer than the short jobs one step fans out take together, so that
// they and the step after them run where the step's data is, yet short beside a download or a
// run of file reads worth spreading over threads.
// Set on `bench_resolution`: holding jobs cut its futex calls from 11,848 to 2,443 a run and
// its ratio to the plain walk from a median of 8.0 to 5.2, about as fast as pinned to one
// CPU. A hold of 250 µs measured no different there nor on `bench/maven_resolve.sh`.
inline constexpr std::chrono::microseconds kHeldFor{1000};

// How deep jobs handed to the in-place executor run nested; deeper ones wait for the
// outermost job's end, so that long chains neither grow the stack nor pay for a queue at
// every step.
// Set with the in-place lookup, whose hit no longer queues every step: a warm front-door
// fetch (`bench/front_door_fetch.sh`) went from 1,062 futex and 191 `sched_yield` calls to
// 119 and 17 with it. No other depth was measured against it.
inline constexpr int kMaxDepth = 8;

// About what handing a task of `gatherSpread` to another thread costs: waking it, and the
// task's data crossing to the thread that goes on with it. Tasks that take longer on average
// are handed on; shorter ones stay on the starting thread with their data.
// Set on a maven-core resolution (`bench/maven_resolve.sh`), whose 24-lookup batch took
// about 1.25 ms on one thread, some 50 µs a lookup: spread from this mark, a hundred
// resolutions took 0.43 s on 1.70 CPUs against 0.51 s on 1.01. Handing every lookup on
// instead (one job each) took `bench_resolution` from 110 to 160 ms.
inline constexpr std::chrono::microseconds kWorthHandingOn{25};

// The fewest lookups each lane of a resolution's fetch batch is left (`gatherSpread`'s
// `perLane` there): batches of fewer than twice this run as a plain gather. With it,
// maven-core's batches of 1, 24, 6, 4, 1, 4, 1… spread from the fours up; no other value was
// measured against it.
inline constexpr std::size_t kLookupsPerLane = 2;

}  // namespace pelorand::util::tuning
