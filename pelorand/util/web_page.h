// The entries of an HTML directory listing page (the index pages that nginx, Apache or a
// plain file server answer for a folder URL), split into directories and files.
//
//   WebPage::listDirectories(url, page)  // "1.0/" listed as "1.0"
//   WebPage::listFiles(url, page)        // "maven-metadata.xml"
//
// Every call parses the page again; entries come in page order, duplicates kept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelorand::util {

namespace WebPageCompatibility {

// The "href" of every "a" element in document order; an element without one gives "".
std::vector<std::string> listWebPageRawElements(std::string_view page);

}  // namespace WebPageCompatibility

namespace WebPage {

// Links relative to `url` (the page URL as fetched): non-empty hrefs with `url` and then
// one ':' stripped, keeping only names without any '/' but a single trailing one, and
// neither ".", "..", "./", "../" nor "/".
std::vector<std::string> listElements(std::string_view url, std::string_view page);
// The entries ending with '/', without it.
std::vector<std::string> listDirectories(std::string_view url, std::string_view page);
// The entries not ending with '/'.
std::vector<std::string> listFiles(std::string_view url, std::string_view page);

}  // namespace WebPage

}  // namespace pelorand::util
