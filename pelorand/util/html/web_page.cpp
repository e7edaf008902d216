#include "pelorand/util/html/web_page.h"

#include <gumbo.h>

#include <memory>
#include <string>
#include <optional>

#include "pelorand/util/html/html_depth.h"

namespace pelorand::util {

namespace {

// Parse errors are never read here. Recording them costs gumbo a copy of the open-element
// stack per error, which makes memory grow with the square of the nesting depth (a 250 KB
// page of unclosed elements took gigabytes), so none are recorded.
const GumboOptions& parseOptions() {
  static const GumboOptions options = [] {
    GumboOptions o = kGumboDefaultOptions;
    o.max_errors = 0;
    return o;
  }();
  return options;
}

struct OutputDeleter {
  void operator()(GumboOutput* output) const { gumbo_destroy_output(&parseOptions(), output); }
};

// The entry a raw link stands for, if any.
[[nodiscard]] std::optional<std::string> entryOf(std::string_view url, std::string_view link) {
  if (link.empty()) return std::nullopt;
  if (link.starts_with(url)) link.remove_prefix(url.size());
  if (link.starts_with(':')) link.remove_prefix(1);
  if (link == "./" || link == "../" || link == "." || link == ".." || link == "/") {
    return std::nullopt;
  }
  const std::size_t slash = link.find('/');
  if (slash != std::string_view::npos && slash != link.size() - 1) return std::nullopt;
  return std::string(link);
}

}  // namespace

namespace WebPageCompatibility {

std::expected<std::vector<std::string>, std::string> listWebPageRawElements(std::string_view page) {
  if (page.size() > maxPageBytes) {
    return std::unexpected("HTML page of " + std::to_string(page.size()) + " bytes is larger than " +
                           std::to_string(maxPageBytes) + " bytes; not parsed");
  }
  if (htmlOpenElementDepth(page, maxOpenElements) > maxOpenElements) {
    return std::unexpected("HTML page nests elements more than " + std::to_string(maxOpenElements) +
                           " deep; not parsed");
  }
  std::unique_ptr<GumboOutput, OutputDeleter> output(
      gumbo_parse_with_options(&parseOptions(), page.data(), page.size()));
  std::vector<std::string> links;
  if (!output) return std::unexpected(std::string("HTML page could not be parsed"));
  // Depth first, a parent before its children, siblings in source order; an explicit
  // stack keeps deeply nested pages from exhausting the call stack.
  std::vector<const GumboNode*> pending{output->document};
  while (!pending.empty()) {
    const GumboNode* node = pending.back();
    pending.pop_back();
    const GumboVector* children = nullptr;
    if (node->type == GUMBO_NODE_DOCUMENT) {
      children = &node->v.document.children;
    } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
      const GumboElement& element = node->v.element;
      if (element.tag == GUMBO_TAG_A) {
        // Attribute names arrive lower-cased and values with references decoded.
        const GumboAttribute* href = gumbo_get_attribute(&element.attributes, "href");
        links.emplace_back(href ? href->value : "");
      }
      children = &element.children;
    }
    if (children == nullptr) continue;
    for (unsigned int i = children->length; i-- > 0;) {
      pending.push_back(static_cast<const GumboNode*>(children->data[i]));
    }
  }
  return links;
}

}  // namespace WebPageCompatibility

namespace WebPage {

std::expected<std::vector<std::string>, std::string> listElements(std::string_view url, std::string_view page) {
  auto links = WebPageCompatibility::listWebPageRawElements(page);
  if (!links) return std::unexpected(std::move(links).error());
  std::vector<std::string> out;
  for (const std::string& link : *links) {
    if (auto entry = entryOf(url, link)) out.push_back(*std::move(entry));
  }
  return out;
}

std::expected<std::vector<std::string>, std::string> listDirectories(std::string_view url, std::string_view page) {
  auto entries = listElements(url, page);
  if (!entries) return entries;
  std::vector<std::string> out;
  for (std::string& entry : *entries) {
    if (!entry.ends_with('/')) continue;
    entry.pop_back();
    out.push_back(std::move(entry));
  }
  return out;
}

std::expected<std::vector<std::string>, std::string> listFiles(std::string_view url, std::string_view page) {
  auto entries = listElements(url, page);
  if (!entries) return entries;
  std::vector<std::string> out;
  for (std::string& entry : *entries) {
    if (!entry.ends_with('/')) out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace WebPage

}  // namespace pelorand::util
