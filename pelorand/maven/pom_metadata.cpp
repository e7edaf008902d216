// The maven-metadata.xml readers and the version reader they share with the POM reader.
#include <limits>

#include "pelorand/core/errors.h"
#include "pelorand/core/validation.h"
#include "pelorand/maven/pom.h"
#include "pelorand/maven/tree_reading.h"
#include "pelorand/util/text/ascii.h"
#include "pelorand/util/text/utf8.h"
#include "pelorand/util/validation/traverse.h"
#include "pelorand/version/rich_char.h"
#include "pelorand/version/utf16.h"

namespace pelorand::maven {

namespace {

using util::Xml::Node;
using util::Xml::NodePtr;
using version::Version;

// A missing child gives Version("") rather than an error, so callers cannot tell absent from
// empty. The text stays untrimmed: " 2.0 " keeps its blanks, unlike the result of readVersion.
Version versionOf(const Node& element, std::string_view label) {
  return Version(detail::textOf(element, label).value_or(std::string()));
}

// Absent text and text that does not parse both end as no date, so a malformed lastUpdated of 13
// digits does not fail the read.
std::optional<util::DateTime> dateTimeOf(const Node& element, std::string_view label) {
  auto text = detail::textOf(element, label);
  if (!text) return std::nullopt;
  return util::Xml::parseDateTime(*text);
}

// The first text node directly inside `element`, wherever it stands among its children.
std::optional<std::string> firstText(const Node& element) {
  for (const NodePtr& c : element.children()) {
    if (auto t = util::Xml::Text::unapply(*c)) return t;
  }
  return std::nullopt;
}

// Latest, release and last update, read the same way by both readers.
struct Listing {
  Version latest0, release0;
  std::optional<util::DateTime> lastUpdated;
};
Listing listingOf(const Node& versioning) {
  return {versionOf(versioning, "latest"), versionOf(versioning, "release"), dateTimeOf(versioning, "lastUpdated")};
}

// A build number: none unless the text is non-empty and all decimal digits (any script);
// an error when its value does not fit 32 bits.
[[nodiscard]] std::expected<std::optional<std::int32_t>, std::string> buildNumberOf(std::string_view text) {
  // Without this return an empty text would skip the loop and come out as build number 0.
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  bool tooLarge = false;
  // Reading UTF-16 units rather than bytes lets a non-ASCII digit count by its value: the two
  // bytes D9 A7 form one unit whose digit is 7.
  version::detail::Utf16Reader units(text);
  for (char16_t u; units.next(u);) {
    const int digit = version::compatibility::RichChar::digitValue(u);
    if (digit < 0) return std::nullopt;
    value = value * 10 + digit;
    // Checked after each digit, so value is at most 2147483647 before the next step and at most
    // 21474836479 after it, far inside 64 bits. Once the limit is passed, tooLarge carries the
    // outcome and value no longer matters.
    if (value > std::numeric_limits<std::int32_t>::max()) {
      tooLarge = true;
      value = 0;  // keep scanning: a later non-digit still makes it no build number at all
    }
  }
  if (tooLarge) return std::unexpected("buildNumber " + std::string(text) + " is above 2147483647");
  return static_cast<std::int32_t>(value);
}

// The text without its last `count` UTF-16 units (a supplementary character counts two).
std::string_view dropLastUnits(std::string_view text, std::size_t count) {
  std::size_t end = text.size();
  while (end > 0 && count > 0) {
    // Steps back from the last byte to the lead byte of its sequence, so the cut falls between
    // characters and not inside one.
    std::size_t begin = end - 1;
    while (begin > 0 && util::utf8::isContinuation(static_cast<unsigned char>(text[begin]))) --begin;
    const bool supplementary = util::utf8::sequenceLength(static_cast<unsigned char>(text[begin])) == 4 && end - begin == 4;
    // The min keeps the unsigned count from wrapping: with one unit left to drop and a
    // supplementary character at the end, the whole character goes and count becomes 0.
    count -= std::min<std::size_t>(count, supplementary ? 2 : 1);
    end = begin;
  }
  return text.substr(0, end);
}

// Errors come in a fixed order: missing groupId, missing artifactId, missing versioning, a failing
// list entry, an oversized build number, and only then coordinates with refused characters.
[[nodiscard]] std::expected<core::SnapshotVersioning, std::string> readSnapshotVersioning(const Node& root) {
  auto organization = util::Xml::text(root, "groupId", "Organization");
  if (!organization) return std::unexpected(organization.error());
  auto name = util::Xml::text(root, "artifactId", "Name");
  if (!name) return std::unexpected(name.error());
  const NodePtr versioning = detail::child(root, "versioning");
  if (!versioning) return std::unexpected("Versioning info not found in metadata");

  std::vector<core::SnapshotVersion> listed;
  if (const NodePtr entries = detail::child(*versioning, "snapshotVersions")) {
    auto read = util::eitherTraverse(detail::children(*entries, "snapshotVersion"),
                                     [](const NodePtr& e) { return Pom::snapshotVersion(*e); });
    if (!read) return std::unexpected(read.error());
    listed = *std::move(read);
  }
  // Taken from the root, beside versioning, and trimmed. Trimming matters for the guess below:
  // dropping eight units from "1.0-SNAPSHOT " with its trailing blank would leave "1.0-S".
  const Version version0 = Pom::readVersion(root);
  Listing listing = listingOf(*versioning);

  std::string timestamp;
  std::optional<std::int32_t> buildNumber;
  std::optional<bool> localCopy;
  if (const NodePtr snapshot = detail::child(*versioning, "snapshot")) {
    timestamp = detail::textOf(*snapshot, "timestamp").value_or(std::string());
    if (auto text = detail::textOf(*snapshot, "buildNumber")) {
      // Two levels of result: the outer error is a number too large and ends the read, while an
      // inner empty value is text that is no number and just leaves buildNumber unset.
      auto number = buildNumberOf(*text);
      if (!number) return std::unexpected(number.error());
      buildNumber = *number;
    }
    const auto copy = detail::textOf(*snapshot, "localCopy");
    // Exact comparison, so "TRUE", " true" and a missing element leave localCopy unset, which
    // differs from false.
    if (copy == "true") localCopy = true;
    if (copy == "false") localCopy = false;
  }

  // The module's coordinates become repository paths: refuse them as the POM reader does.
  if (auto v = core::Validation::validateCoordinate(*organization, "groupId"); !v) return std::unexpected(v.error());
  if (auto v = core::Validation::validateCoordinate(*name, "artifactId"); !v) return std::unexpected(v.error());
  core::Module module = core::Module::apply(core::Organization(*organization), core::ModuleName(*name));

  // Entries from the file win. A guess is made only when none were listed and a build number is
  // known; an empty snapshotVersions element counts as none listed.
  if (listed.empty() && buildNumber) {
    listed.push_back(Pom::guessedSnapshotVersion(version0.repr(), timestamp, *buildNumber));
  }
  // Moves timestamp and listed out, so the guess, which reads timestamp, has to be made before
  // this point.
  return core::SnapshotVersioning{std::move(module),   version0,
                                  listing.latest0,     listing.release0,
                                  std::move(timestamp), buildNumber,
                                  localCopy,           listing.lastUpdated,
                                  std::move(listed)};
}

}  // namespace

// Only the presence of groupId and artifactId is checked; their values are dropped and not
// validated. Checking in the same order as the snapshot reader gives both the same message for the
// same missing element.
std::expected<core::Versions, std::string> Pom::versions(const Node& root) {
  if (auto t = util::Xml::text(root, "groupId", "Organization"); !t) return std::unexpected(t.error());
  if (auto t = util::Xml::text(root, "artifactId", "Name"); !t) return std::unexpected(t.error());
  const NodePtr versioning = detail::child(root, "versioning");
  if (!versioning) return std::unexpected("Versioning info not found in metadata");

  Listing listing = listingOf(*versioning);
  std::vector<Version> available;
  if (const NodePtr versions = detail::child(*versioning, "versions")) {
    for (const NodePtr& v : detail::children(*versions, "version")) {
      // An element without direct text, such as an empty version, adds nothing instead of an empty
      // Version. File order and duplicates are kept.
      if (auto text = firstText(*v)) available.emplace_back(*std::move(text));
    }
  }
  return core::Versions(listing.latest0, listing.release0, std::move(available), listing.lastUpdated);
}

// Turns InvalidCoordinate into an ordinary error result; other exceptions pass through to the
// caller.
std::expected<core::SnapshotVersioning, std::string> Pom::snapshotVersioning(const Node& root) {
  try {
    return readSnapshotVersioning(root);
  } catch (const core::InvalidCoordinate& e) {
    return std::unexpected(e.what());
  }
}

// Has no failing path of its own: an empty element gives empty classifier, extension and value and
// no date. The expected return type fits the traversal that calls it.
std::expected<core::SnapshotVersion, std::string> Pom::snapshotVersion(const Node& element) {
  return core::SnapshotVersion{
      core::Classifier(detail::textOf(element, "classifier").value_or(std::string())),
      core::Extension(detail::textOf(element, "extension").value_or(std::string())),
      versionOf(element, "value"),
      dateTimeOf(element, "updated"),
  };
}

core::SnapshotVersion Pom::guessedSnapshotVersion(std::string_view version, std::string_view timestamp,
                                                  std::int32_t buildNumber) {
  // Eight is the length of SNAPSHOT, and the hyphen before it stays: "1.0-SNAPSHOT" with
  // "20240301.120506" and 7 gives "1.0-20240301.120506-7". The tail is not compared with SNAPSHOT,
  // so other endings lose eight units too, and a shorter version becomes empty.
  std::string value(dropLastUnits(version, 8));
  value += timestamp;
  value += '-';
  value += std::to_string(buildNumber);
  return core::SnapshotVersion{core::Classifier("*"), core::Extension("*"), Version(std::move(value)), std::nullopt};
}

version::Version Pom::readVersion(const Node& element) {
  const auto text = detail::textOf(element, "version");
  return Version(text ? util::ascii::trimSpaceAndControls(*text) : std::string_view());
}

}  // namespace pelorand::maven
