// Splits a version text into comparison items. Every text is accepted: digit runs become
// numbers, letter runs and runs of other characters lower-cased words, empty parts zeros,
// and a '+' hands the rest of the text over to one build-metadata item.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pelorand/version/version_item.h"

namespace pelorand::version {

class VersionTokenizer {
 public:
  enum class Separator { Dot, Hyphen, Underscore, Plus, None };

  struct Result {
    VersionItem first;
    std::vector<std::pair<Separator, VersionItem>> rest;
  };

  // The first item and the (separator, item) pairs of the rest of the text, in order.
  // The text is UTF-8; bytes that are not valid UTF-8 count as characters of class other.
  static Result apply(std::string_view text);

  // The items alone: the first item followed by the item of every pair; never empty.
  static std::vector<VersionItem> items(std::string_view text);

  // "Dot", "Hyphen", "Underscore", "Plus", "None".
  static std::string_view toString(Separator separator);
};

}  // namespace pelorand::version
