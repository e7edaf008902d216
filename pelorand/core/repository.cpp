/*
 * Turns a version constraint into one found project and attaches checksum and signature companions
 * to artifacts. A constraint takes one of three routes: a latest kind picks from the listing, a
 * preferred version goes straight to find0, and an interval walks the listing's candidates until
 * one find0 succeeds. By default find0 hands the version text to find, which fails, and versions
 * hands over to fetchVersions, which gives an empty listing, so a kind finds projects only by
 * overriding some of these. The continuations hold a shared handle to the repository, which keeps
 * it alive while deferred work is pending.
 */
#include "pelorand/core/repository.h"

#include <cstdio>
#include <string_view>

#include "pelorand/util/record/text_form.h"

namespace pelorand::core {
namespace {

using version::Version;
using Either = std::expected<LookupResult, std::string>;

Either left(std::string text) { return Either(std::unexpect, std::move(text)); }

std::string joinNewlines(const std::vector<std::string>& texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += '\n';
    out += texts[i];
  }
  return out;
}

// Tries candidates[i..] one after another; each find0 starts only once the one before it
// has failed. `errors` holds the texts so far, the last tried first.
util::Task<Either> tryCandidates(std::shared_ptr<const Repository> repo, Module module,
                                 std::shared_ptr<const std::vector<Version>> candidates, std::size_t i,
                                 std::vector<std::string> errors, Fetch fetch) {
  // The caller turns away an empty list, so this point means that each candidate failed and left
  // one text.
  if (i == candidates->size()) return util::Task<Either>::point(left(joinNewlines(errors)));
  auto trial = repo->find0(module, (*candidates)[i], fetch).run();
  return trial.flatMap([repo, module, candidates, i, errors = std::move(errors),
                        fetch = std::move(fetch)](const Either& outcome) -> util::Task<Either> {
    if (outcome) return util::Task<Either>::point(outcome);
    // The captured list is const inside the lambda, so a longer copy is built, and running the
    // same task again starts from the same texts.
    std::vector<std::string> more;
    more.reserve(errors.size() + 1);
    // Newest goes first: failures a, b, c in trial order grow the list as [a], [b, a], [c, b, a].
    more.push_back(outcome.error());
    more.insert(more.end(), errors.begin(), errors.end());
    return tryCandidates(repo, module, candidates, i + 1, std::move(more), fetch);
  });
}

}  // namespace

std::string VersionListing::toString() const { return util::text::show(std::pair(versions, origin)); }

std::string ArtifactSource::toString() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "ArtifactSource@%p", static_cast<const void*>(this));
  return buf;
}

std::string LookupResult::toString() const {
  std::string out = "(";
  // A result without a source prints "null" in its place.
  out += source ? source->toString() : "null";
  out += ',';
  out += project.toString();
  out += ')';
  return out;
}

Repository::Lookup<VersionListing> Repository::fetchVersions(const Module&, const Fetch&) const {
  return Lookup<VersionListing>::point(VersionListing{Versions::empty(), ""});
}

Repository::Lookup<VersionListing> Repository::versions(const Module& module, const Fetch& fetch) const {
  return fetchVersions(module, fetch);
}

Repository::Lookup<LookupResult> Repository::find0(const Module& module, const Version& version,
                                                   const Fetch& fetch) const {
  return find(module, version.repr(), fetch);
}

Repository::Lookup<LookupResult> Repository::find(const Module& module, const std::string& version,
                                                  const Fetch&) const {
  return Lookup<LookupResult>::FromEither::apply(
      left("No lookup by version text in " + toString() + " for " + module.repr() + ":" + version));
}

Repository::Lookup<LookupResult> Repository::findFromVersionConstraint(const Module& module,
                                                                       const version::VersionConstraint& constraint,
                                                                       const Fetch& fetch) const {
  // Throws std::bad_weak_ptr when no std::shared_ptr owns this repository, even on the preferred
  // route, which does not use the handle.
  auto self = selfRepository();
  const version::VersionInterval interval = constraint.interval();

  // Tested before the preferred version, so a constraint with both follows the latest kind.
  if (const auto& kind = constraint.latest()) {
    const version::Latest k = *kind;
    return versions(module, fetch).flatMap([self, module, k, interval, fetch](const VersionListing& listing) {
      auto candidate = listing.versions.latest(k);
      // One candidate is checked and there is no fallback: release 2.0 against [1.0,2.0) ends in
      // the error below, even if 1.9 is listed.
      if (candidate && interval.contains(*candidate)) return self->find0(module, *candidate, fetch);
      return Lookup<LookupResult>::FromEither::apply(
          left("No version for " + k.asString() + " available in " + interval.repr()));
    });
  }

  // Neither the listing nor the interval is consulted here, and a failed find0 is the final
  // answer.
  if (const auto& preferred = constraint.preferred()) return find0(module, *preferred, fetch);

  return versions(module, fetch).flatMap([self, module, interval, fetch](const VersionListing& listing) {
    // The whole candidate sequence is taken at once; the trials run one by one.
    auto candidates =
        std::make_shared<const std::vector<Version>>(listing.versions.candidatesInInterval(interval).rest());
    // Without this check tryCandidates would join zero texts and fail with an empty message.
    if (candidates->empty()) {
      return Lookup<LookupResult>::FromEither::apply(left("No version available in " + interval.repr()));
    }
    return Lookup<LookupResult>(tryCandidates(self, module, candidates, 0, {}, fetch));
  });
}

namespace {

// The URL with a suffix, built in one allocation: every POM and metadata file looked up
// carries four of these.
std::string withSuffix(std::string_view url, std::string_view suffix) {
  std::string out;
  out.reserve(url.size() + suffix.size());
  out.append(url).append(suffix);
  return out;
}

void putDefaultChecksums(Artifact::ChecksumUrls& urls, const std::string& url) {
  urls.insert_or_assign("MD5", withSuffix(url, ".md5"));
  urls.insert_or_assign("SHA-1", withSuffix(url, ".sha1"));
  urls.insert_or_assign("SHA-256", withSuffix(url, ".sha256"));
}

Artifact signatureOf(const Artifact& artifact) {
  std::string url = withSuffix(artifact.url(), ".asc");
  Artifact::ChecksumUrls urls;
  // Must come before the return, which moves url away.
  putDefaultChecksums(urls, url);
  // The signature gets an empty extra map, so it has no signature of its own, and it is optional
  // whatever the artifact is.
  return Artifact(std::move(url), std::move(urls), {}, artifact.changing(), true, artifact.authentication());
}

}  // namespace

Artifact Repository::ArtifactExtensions::withDefaultChecksums(const Artifact& artifact) {
  return withDefaults(artifact, true, false);
}

Artifact Repository::ArtifactExtensions::withDefaultSignature(const Artifact& artifact) {
  return withDefaults(artifact, false, true);
}

Artifact Repository::ArtifactExtensions::withDefaults(const Artifact& artifact, bool checksums, bool signature) {
  if (!checksums && !signature) return artifact;
  Artifact::ChecksumUrls urls = artifact.checksumUrls();
  if (checksums) putDefaultChecksums(urls, artifact.url());
  Artifact::Extra extra = artifact.extra();
  // signatureOf reads the URL, changing flag and credentials, which the checksum step leaves
  // alone, so one pass equals both steps in a row.
  if (signature) extra.insert_or_assign("sig", signatureOf(artifact));
  return Artifact(artifact.url(), std::move(urls), std::move(extra), artifact.changing(), artifact.optional(),
                  artifact.authentication());
}

}  // namespace pelorand::core
