// The entries of an HTML directory listing page (the index pages that nginx, Apache or a
// plain file server answer for a folder URL), split into directories and files.
//
//   WebPage::listDirectories(url, page)  // "1.0/" listed as "1.0"
//   WebPage::listFiles(url, page)        // "maven-metadata.xml"
//
// Every call parses the page again; entries come in page order, duplicates kept. A page
// larger than `maxPageBytes`, or whose elements nest deeper than `maxOpenElements` (tree
// building takes time quadratic in the nesting), is refused as unparsable: every operation
// then answers an error text instead of entries.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace pelorand::util {

namespace WebPageCompatibility {

inline constexpr std::size_t maxPageBytes = std::size_t{16} << 20;
inline constexpr std::size_t maxOpenElements = 1000;

// The "href" of every "a" element in document order; an element without one gives "".
[[nodiscard]] std::expected<std::vector<std::string>, std::string> listWebPageRawElements(std::string_view page);

}  // namespace WebPageCompatibility

namespace WebPage {

// Links relative to `url` (the page URL as fetched): non-empty hrefs with `url` and then
// one ':' stripped, keeping only names without any '/' but a single trailing one, and
// neither ".", "..", "./", "../" nor "/".
[[nodiscard]] std::expected<std::vector<std::string>, std::string> listElements(std::string_view url,
                                                                               std::string_view page);
// The entries ending with '/', without it.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> listDirectories(std::string_view url,
                                                                                  std::string_view page);
// The entries not ending with '/'.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> listFiles(std::string_view url,
                                                                            std::string_view page);

}  // namespace WebPage

}  // namespace pelorand::util
