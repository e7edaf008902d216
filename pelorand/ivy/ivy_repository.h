// The Ivy-layout repository: descriptor and artifact locations come from patterns filled
// with a module's coordinates and attributes; versions are listed from the directory named
// by the descriptor pattern up to "[revision]". Every read goes through the fetch function.
//
// Values from descriptors and listings go into locations verbatim, so a location whose
// substituted values hold "\", "?", "#" or a control character, or make a "." or ".." path
// segment after the pattern's constant start, is refused without fetching.
//
//   auto repo = IvyRepository::fromPattern(Pattern::default_().addPrefix("file:/repo/"));
//   auto found = repo->find0(module, version, fetch);
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pelorand/core/authentication.h"
#include "pelorand/core/repository.h"
#include "pelorand/ivy/pattern.h"
#include "pelorand/util/record/lazy.h"
#include "pelorand/util/record/record.h"

namespace pelorand::ivy {

// A project that lists publications under Gradle variants reached this repository.
class IvyCannotHappen : public std::logic_error {
 public:
  IvyCannotHappen() : std::logic_error("Cannot happen (IvyRepository doesn't return nor handle Gradle Module)") {}
};

class IvyRepository final : public core::Repository::VersionApi {
 public:
  using Variables = Pattern::Variables;

  struct Fields {
    Pattern pattern = Pattern();
    std::optional<Pattern> metadataPatternOpt = std::nullopt;
    std::optional<bool> changingOpt = std::nullopt;
    bool withChecksums = true;
    bool withSignatures = true;
    bool withArtifacts = true;
    bool dropInfoAttributes = false;
    std::optional<core::Authentication> authentication = std::nullopt;
    bool versionsCheckHasModule = true;
  };

  explicit IvyRepository(Fields fields) : f_(std::move(fields)) {}
  IvyRepository(const IvyRepository&) = delete;
  IvyRepository& operator=(const IvyRepository&) = delete;

  static std::shared_ptr<const IvyRepository> apply(Pattern pattern, std::optional<Pattern> metadataPatternOpt,
                                                    std::optional<bool> changingOpt, bool withChecksums,
                                                    bool withSignatures, bool withArtifacts, bool dropInfoAttributes,
                                                    std::optional<core::Authentication> authentication);
  static std::shared_ptr<const IvyRepository> fromPattern(Pattern pattern);

  struct ParseOptions {
    std::optional<std::string> metadataPattern = std::nullopt;
    std::optional<bool> changing = std::nullopt;
    std::map<std::string, std::string> properties = {};
    bool withChecksums = true;
    bool withSignatures = true;
    bool withArtifacts = true;
    bool dropInfoAttributes = false;
    std::optional<core::Authentication> authentication = std::nullopt;
    bool substituteDefault = true;
  };
  [[nodiscard]] static std::expected<std::shared_ptr<const IvyRepository>, std::string> parse(
      std::string_view pattern, const ParseOptions& options);

  std::shared_ptr<const IvyRepository> withPattern(Pattern pattern) const;
  std::shared_ptr<const IvyRepository> withMetadataPatternOpt(std::optional<Pattern> metadataPatternOpt) const;
  std::shared_ptr<const IvyRepository> withAuthentication(std::optional<core::Authentication> authentication) const;

  const Pattern& pattern() const noexcept { return f_.pattern; }
  const std::optional<Pattern>& metadataPatternOpt() const noexcept { return f_.metadataPatternOpt; }
  const std::optional<bool>& changingOpt() const noexcept { return f_.changingOpt; }
  const bool& withChecksums() const noexcept { return f_.withChecksums; }
  const bool& withSignatures() const noexcept { return f_.withSignatures; }
  const bool& withArtifacts() const noexcept { return f_.withArtifacts; }
  const bool& dropInfoAttributes() const noexcept { return f_.dropInfoAttributes; }
  const std::optional<core::Authentication>& authentication() const noexcept { return f_.authentication; }
  const bool& versionsCheckHasModule() const noexcept { return f_.versionsCheckHasModule; }

  // metadataPatternOpt, else pattern.
  const Pattern& metadataPattern() const noexcept { return f_.metadataPatternOpt ? *f_.metadataPatternOpt : f_.pattern; }
  // The top-level chunks of the descriptor pattern before the first one equal to `chunk`.
  std::optional<Pattern> patternUpTo(const Pattern::Chunk& chunk) const;
  // patternUpTo "[revision]"; computed once per record.
  const std::optional<Pattern>& revisionListingPatternOpt() const;

  static Variables orgVariables(const std::string& organization);
  static Variables variables(const core::Module& module, const std::optional<version::Version>& version,
                             const std::string& type, const std::string& artifact, const std::string& ext,
                             const std::optional<core::Classifier>& classifier);
  static bool isSnapshot(std::string_view version) { return version.ends_with("SNAPSHOT"); }
  core::Artifact artifactFor(std::string url, bool changing, bool cacheErrors = false) const;

  // Why a pattern gave no location: a variable it needs has no value, or a value was
  // refused because it would leave the pattern's directory or change what the location means.
  struct LocationError {
    std::string message;
    bool refused = false;
  };
  // The pattern expanded, or its error text, or the refusal of a value.
  [[nodiscard]] static std::expected<std::string, LocationError> locate(const Pattern& pattern,
                                                                        const Variables& variables);
  // `locate` with the error as its text only.
  [[nodiscard]] static std::expected<std::string, std::string> location(const Pattern& pattern,
                                                                        const Variables& variables);

  using ListingValue = std::optional<std::pair<std::string, std::vector<std::string>>>;
  [[nodiscard]] Lookup<ListingValue> listing(const std::optional<Pattern>& listingPattern, const std::string& listingName,
                                             const Variables& variables, const Fetch& fetch,
                                             const std::string& prefix) const;
  using AvailableValue = std::optional<std::pair<std::string, std::vector<version::Version>>>;
  [[nodiscard]] Lookup<AvailableValue> availableVersions(const core::Module& module, const Fetch& fetch,
                                                         const std::string& prefix) const;

  // The repository contract.
  [[nodiscard]] Lookup<core::VersionListing> fetchVersions(const core::Module& module, const Fetch& fetch) const override;
  [[nodiscard]] Lookup<core::VersionListing> versions(const core::Module& module, const Fetch& fetch) const override;
  [[nodiscard]] Lookup<core::LookupResult> find0(const core::Module& module, const version::Version& version,
                                                 const Fetch& fetch) const override;
  // A publication the pattern has no location for is left out; one whose values are refused
  // fails the dependency with a `core::DependencyError` naming the module, the version and
  // the refused value.
  core::ArtifactList artifacts(const core::Dependency& dependency, const core::Project& project,
                               const std::optional<std::vector<core::Classifier>>& classifiers) const override;

  // Equal to another Ivy repository of the same fields.
  bool sameAs(const core::Repository& other) const override;

  friend bool operator==(const IvyRepository& a, const IvyRepository& b);
  std::int32_t hashCode() const override;
  std::string toString() const override;

 private:
  friend util::record::Access;
  static constexpr auto recordShape() {
    namespace r = util::record;
    return r::shape("IvyRepository", r::field("pattern", &IvyRepository::pattern),
                    r::field("metadataPatternOpt", &IvyRepository::metadataPatternOpt),
                    r::field("changingOpt", &IvyRepository::changingOpt),
                    r::field("withChecksums", &IvyRepository::withChecksums),
                    r::field("withSignatures", &IvyRepository::withSignatures),
                    r::field("withArtifacts", &IvyRepository::withArtifacts),
                    r::field("dropInfoAttributes", &IvyRepository::dropInfoAttributes),
                    r::field("authentication", &IvyRepository::authentication),
                    r::field("versionsCheckHasModule", &IvyRepository::versionsCheckHasModule));
  }

 public:
  PELORAND_RECORD_VIEW(IvyRepository)

 private:

  Fields f_;
  util::Lazy<std::optional<Pattern>> listingPattern_;
};

}  // namespace pelorand::ivy
