// A linear pre-scan of an HTML page's tags that estimates how deeply its elements nest, so a
// page that would make tree building quadratic can be refused before it is parsed.
//
//   if (htmlOpenElementDepth(page, 1000) > 1000) { /* refuse */ }
//
// Void elements and elements whose end tag may be left out (li, p, td, ...) count as closed;
// an end tag closes the nearest open element of its name and those above it; comments,
// declarations and the text of raw-text elements (script, style, textarea, ...) hold no tags;
// "/>" closes an element only inside svg or math, as in a browser.
#pragma once

#include <cstddef>
#include <string_view>

namespace pelorand::util {

// The greatest number of elements open at once, counting stopped as soon as it exceeds
// `limit` (the result is then limit + 1). Runs in time linear in the page size.
std::size_t htmlOpenElementDepth(std::string_view page, std::size_t limit);

}  // namespace pelorand::util
