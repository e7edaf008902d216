// The text reader of repositories: one fetch function per cache policy, giving a file's
// content, a directory page, or the list of a directory's entries for "/.links" URLs.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "pelorand/cache/file/file_cache.h"
#include "pelorand/util/html/web_page.h"
#include "pelorand/util/text/utf8.h"
#include "pelorand/version/utf16.h"

namespace pelorand::cache {
namespace fs = std::filesystem;
namespace {

using Text = std::expected<std::string, std::string>;

// weakly_canonical accepts a path whose last parts do not exist, which the "not found" messages
// need. If it fails, the path is made absolute and tidied by its text alone, with links
// unresolved.
std::string canonicalText(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(p, ec);
  return ec ? fs::absolute(p, ec).lexically_normal().string() : c.string();
}

// Malformed UTF-8 becomes U+FFFD (through the one-unit-per-bad-byte mapping of the UTF-16
// reader, whose lone surrogates are then replaced).
std::string decodeUtf8(std::string bytes) {
  // Well-formed UTF-8 (the usual case) comes back unchanged from the round trip: skip it.
  bool wellFormed = true;
  // No step in the loop header: each branch moves pos forward itself or leaves the loop.
  for (std::size_t pos = 0; pos < bytes.size();) {
    // ASCII, most of every POM, passes eight bytes at a time.
    std::uint64_t word;
    if (pos + sizeof word <= bytes.size()) {
      std::memcpy(&word, bytes.data() + pos, sizeof word);
      // The mask tests the top bit of all eight bytes at once, which is clear in ASCII, and gives
      // the same answer in either byte order. A word with any other byte falls through to the
      // single steps below, as do the last seven bytes or fewer.
      if ((word & 0x8080808080808080u) == 0) {
        pos += sizeof word;
        continue;
      }
    }
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    char32_t cp = 0;
    const std::size_t n = util::utf8::decode(bytes, pos, cp);
    // A length of 0 marks a malformed sequence. One is enough to send the whole text through the
    // conversion below.
    if (n == 0) {
      wellFormed = false;
      break;
    }
    pos += n;
  }
  if (wellFormed) return bytes;
  std::u16string units = version::detail::toUtf16(bytes);
  for (auto& u : units) {
    if (u >= 0xDC80 && u <= 0xDCFF) u = 0xFFFD;
  }
  return version::detail::toUtf8(units);
}

std::string notFound(const fs::path& p) { return canonicalText(p) + " not found"; }

// Goes over the input once, so the ampersand of an added entity is not escaped again. The double
// quote matters because answer() also puts the name inside a quoted href.
std::string htmlEscape(const std::string& name) {
  std::string out;
  for (char c : name) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Lists a directory in UTF-16 code unit order. A failure to open or advance ends the loop without
// an error, leaving the names gathered so far.
std::vector<std::string> folderEntries(const fs::path& dir) {
  std::vector<std::pair<std::u16string, std::string>> entries;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::error_code typeEc;
    // Added before sorting, so it affects the order: "a.b" comes before "a/", since "." is below
    // "/". The separate error code keeps one unreadable entry from ending the loop.
    if (it->is_directory(typeEc)) name += "/";
    entries.emplace_back(version::detail::toUtf16(name), name);
  }
  std::sort(entries.begin(), entries.end());
  std::vector<std::string> names;
  for (auto& e : entries) names.push_back(std::move(e.second));
  return names;
}

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += '\n';
    out += items[i];
  }
  return out;
}

// Gives the content of a file or, for links, the entries named in a directory page, one per line.
// Read and size failures become error texts here instead of leaving as exceptions.
Text read(const fs::path& g, bool links, const std::string& url, std::size_t limit) {
  try {
    if (links && g.filename() == ".directory") {
      // A list stored beside the page is used as it is, which saves parsing the page.
      const fs::path list = FileCache::auxiliaryFile(g, "links");
      std::error_code ec;
      if (fs::is_regular_file(list, ec)) return decodeUtf8(FileCache::readAllBytes(list, limit));
    }
    const std::string content = decodeUtf8(FileCache::readAllBytes(g, limit));
    if (!links) return content;
    auto entries = util::WebPage::listElements(url, content);
    if (!entries) return std::unexpected("Could not read (file:" + canonicalText(g) + "): " + entries.error());
    return join(*entries);
  } catch (const std::bad_alloc&) {
    // Running out of memory is not a fault of the file, so it is passed on. This handler must come
    // first, as bad_alloc is itself a std::exception.
    throw;
  } catch (const std::exception& e) {
    return std::unexpected("Could not read (file:" + canonicalText(g) + "): " + e.what());
  }
}

Text answer(const fs::path& f, bool links, const std::string& url, std::size_t limit) {
  // A file, the usual answer, is read in one open without a look at the path first.
  if (!links) {
    // An empty result does not say why, so the code below looks at the path to tell a missing file
    // from a directory or a failed read.
    if (auto bytes = FileCache::readRegularFile(f, limit)) return decodeUtf8(std::move(*bytes));
  }
  std::error_code ec;
  const auto status = fs::status(f, ec);
  if (!fs::exists(status)) return std::unexpected(notFound(f));
  if (!fs::is_directory(status)) return read(f, links, url, limit);
  // A local directory is listed afresh from disk. For other URLs the page stored as ".directory"
  // inside the folder stands for it.
  if (url.starts_with("file:")) {
    const auto names = folderEntries(f);
    if (links) return join(names);
    std::string page = "<!DOCTYPE html>\n<html>\n<head></head>\n<body>\n<ul>\n";
    for (const auto& name : names) {
      const std::string shown = htmlEscape(name);
      page += "<li><a href=\"" + shown + "\">" + shown + "</a></li>";
    }
    page += "\n</ul>\n</body>\n</html>\n";
    return page;
  }
  const fs::path d = f / ".directory";
  const auto dStatus = fs::status(d, ec);
  if (!fs::exists(dStatus)) return std::unexpected(notFound(d));
  if (fs::is_directory(dStatus)) return std::unexpected("Woops: " + canonicalText(f) + " is a directory");
  return read(d, links, url, limit);
}

}  // namespace

// Runs the lookup under one policy and turns the file found into text. The mapping captures its
// values rather than this record, so it does not depend on the record's lifetime.
util::EitherT<std::string, std::string> FileCache::fetchPerPolicy(const core::Artifact& artifact, CachePolicy policy) const {
  static constexpr std::string_view suffix = "/.links";
  const bool links = artifact.url().ends_with(suffix);
  // Removes six of the suffix's seven characters to keep the slash: "org/.links" becomes "org/",
  // the URL of the directory itself.
  const core::Artifact fetched = links ? artifact.withUrl(artifact.url().substr(0, artifact.url().size() - 6)) : artifact;
  // Every text is bounded: its transfer stops, and the read of its file is refused, past the limit.
  const std::size_t limit = limits_.text;
  return util::EitherT<std::string, std::string>(
      textReader().filePerPolicy(fetched, policy, f_->retry).run().map([links, fetched, limit](const std::expected<fs::path, ArtifactError>& e) -> Text {
        if (!e) return std::unexpected(e.error().exceptionMessage());
        return answer(*e, links, fetched.url(), limit);
      }).inPlace());
}

std::vector<FileCache::Fetch> FileCache::fetchs() const {
  std::vector<Fetch> out;
  for (CachePolicy policy : f_->cachePolicies) {
    // Each function holds its own copy, so it may outlive this record. The copy shares the fields
    // and the credentials read.
    const FileCache self = *this;
    out.push_back([self, policy](const core::Artifact& a) { return self.fetchPerPolicy(a, policy); });
  }
  return out;
}

}  // namespace pelorand::cache
