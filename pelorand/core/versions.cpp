/*
 * Finds the versions a listing offers for a kind of latest request or for an interval, best first.
 * Each candidates method picks head versions from release0 and latest0 and passes them, with a
 * filter, to a Candidates cursor. The cursor yields the heads first and only then filters and
 * sorts the available versions, so a request met by a head costs no sorting. Listings and cursors
 * share one immutable version list.
 */
#include "pelorand/core/versions.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <unordered_set>

#include "pelorand/os/never_destroyed.h"
#include "pelorand/util/record/hashing.h"
#include "pelorand/version/rich_char.h"
#include "pelorand/util/record/text_form.h"

namespace pelorand::core {

Versions::Versions(version::Version latest0, version::Version release0, std::vector<version::Version> available0,
                   std::optional<DateTime> lastUpdated)
    : latest0_(std::move(latest0)),
      release0_(std::move(release0)),
      available0_(std::make_shared<const std::vector<version::Version>>(std::move(available0))),
      lastUpdated_(lastUpdated) {}

const Versions& Versions::empty() {
  static const os::NeverDestroyed<Versions> value({version::Version(), version::Version(), {}, std::nullopt});
  return *value;
}

namespace {

using version::Version;

// An empty version text means that the listing names no such version, so it must not become a
// head.
bool present(const Version& v) { return !v.repr().empty(); }
bool endsWithSnapshot(const Version& v) { return v.repr().ends_with("SNAPSHOT"); }
bool notSnapshot(const Version& v) { return !endsWithSnapshot(v); }
bool anyVersion(const Version&) { return true; }
bool stable(const Version& v) { return Versions::isStable(v); }

bool isLetter(UChar32 c) { return version::compatibility::RichChar::letter(static_cast<char32_t>(c)); }

}  // namespace

bool Versions::isStable(const Version& version) { return isStable(std::string_view(version.repr())); }

bool Versions::isStable(std::string_view text) {
  if (text.ends_with("SNAPSHOT")) return false;
  // Piece lengths count UTF-16 units, as the lengths of the texts these rules were made for.
  std::size_t piece = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT gives a negative value for malformed bytes; they skip the letter test and count as
    // one unit in the piece length.
    if (c >= 0 && isLetter(c)) return false;
    if (c == '.' || c == '-') {
      piece = 0;
      continue;
    }
    piece += c > 0xFFFF ? 2 : 1;
    // Five units pass and a sixth fails: "1.12345" is stable and "1.123456" is not. A separator
    // starts the count again, so "12345.12345" is stable too.
    if (piece > 5) return false;
  }
  return true;
}

Versions::Candidates::Candidates(std::shared_ptr<const std::vector<Version>> available, std::vector<Version> heads,
                                 Filter filter, std::optional<version::VersionInterval> interval)
    : available_(std::move(available)), heads_(std::move(heads)), filter_(filter), interval_(std::move(interval)) {}

void Versions::Candidates::buildTail() {
  tailBuilt_ = true;
  std::unordered_set<std::string_view> excluded;
  for (const auto& h : heads_) excluded.insert(h.repr());
  std::vector<Version> kept;
  for (const auto& v : *available_) {
    if (!filter_(v)) continue;
    if (interval_ && !interval_->contains(v)) continue;
    // Compared by text, so a head is not offered again from the tail, while an equal version
    // written differently stays.
    if (excluded.contains(v.repr())) continue;
    kept.push_back(v);
  }
  // Versions that compare equal keep their listing order here. Since the tail is read from the
  // back, the one listed later comes out first.
  std::stable_sort(kept.begin(), kept.end(), [](const Version& a, const Version& b) { return a.compare(b) < 0; });
  std::unordered_set<std::string_view> seen;
  tail_.reserve(kept.size());
  for (auto& v : kept) {
    // Copied, not moved: seen holds views of the texts in kept, and moving a version out could
    // leave its view dangling.
    if (seen.insert(v.repr()).second) tail_.push_back(v);
  }
}

std::optional<Version> Versions::Candidates::next() {
  if (headPos_ < heads_.size()) return heads_[headPos_++];
  if (!tailBuilt_) buildTail();
  if (tail_.empty()) return std::nullopt;
  // The back is the highest version left, so a tail of 1.0, 1.1, 2.0 comes out as 2.0, 1.1, 1.0.
  Version v = std::move(tail_.back());
  tail_.pop_back();
  return v;
}

std::vector<Version> Versions::Candidates::rest() {
  std::vector<Version> out;
  while (auto v = next()) out.push_back(std::move(*v));
  return out;
}

// Takes just the first candidate, so the tail is built only when there is no head.
std::optional<Version> Versions::latest(version::Latest kind) const { return candidates(kind).next(); }

Versions::Candidates Versions::candidates(version::Latest kind) const {
  if (kind == version::Latest::Integration) return latestIntegrationCandidates();
  if (kind == version::Latest::Release) return latestReleaseCandidates();
  return latestStableCandidates();
}

Versions::Candidates Versions::latestIntegrationCandidates() const {
  std::vector<Version> heads;
  if (present(latest0_)) heads.push_back(latest0_);
  if (present(release0_)) heads.push_back(release0_);
  return Candidates(available0_, std::move(heads), anyVersion, std::nullopt);
}

Versions::Candidates Versions::latestReleaseCandidates() const {
  std::vector<Version> heads;
  if (present(release0_)) heads.push_back(release0_);
  // Placed after release0, so a release0 wins even when latest0 is the higher version.
  if (present(latest0_) && notSnapshot(latest0_)) heads.push_back(latest0_);
  return Candidates(available0_, std::move(heads), notSnapshot, std::nullopt);
}

Versions::Candidates Versions::latestStableCandidates() const {
  std::vector<Version> heads;
  if (present(release0_) && stable(release0_)) heads.push_back(release0_);
  if (present(latest0_) && stable(latest0_)) heads.push_back(latest0_);
  return Candidates(available0_, std::move(heads), stable, std::nullopt);
}

Versions::Candidates Versions::candidatesInInterval(const version::VersionInterval& interval) const {
  std::vector<Version> heads;
  // latest0 is not a head here; if it is among the available versions and inside the interval, it
  // comes out at its sorted place in the tail.
  if (present(release0_) && interval.contains(release0_)) heads.push_back(release0_);
  return Candidates(available0_, std::move(heads), anyVersion, interval);
}

}  // namespace pelorand::core
