// Whether the resolver's conflict reports mark versions with ANSI colours. Decided from the
// environment alone ("INSIDE_EMACS", "PELORAND_PROGRESS", "PELORAND_NO_TERM"), read anew on
// every call; whether the streams are terminals plays no part.
#pragma once

namespace pelorand::util::compatibility {

bool coloredOutput();

}  // namespace pelorand::util::compatibility
