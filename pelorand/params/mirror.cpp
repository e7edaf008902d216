#include "pelorand/params/mirror.h"

#include <algorithm>

#include "pelorand/core/artifact.h"
#include "pelorand/ivy/ivy_repository.h"
#include "pelorand/maven/maven_repository.h"
#include "pelorand/util/text/ascii.h"

namespace pelorand::params {
namespace {

using ivy::IvyRepository;
using ivy::Pattern;
using maven::MavenRepository;

// The pattern with `prefix` taken off its constant start and `to` put in front.
Pattern rewrite(const Pattern& pattern, std::string_view prefix, const std::string& to) {
  return pattern.stripPrefix(prefix).prepend(Pattern::Const(to));
}

}  // namespace

std::expected<std::pair<std::string, std::vector<std::string>>, std::string> Mirror::parseMirrorString(
    std::string_view text) {
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) {
    return std::unexpected("Invalid mirror definition '" + core::Artifact::maskUserInfo(text) +
                           "', expected 'dest=source1;source2;...'");
  }
  std::string destination(util::ascii::trimSpaceAndControls(text.substr(0, eq)));
  std::vector<std::string> sources;
  std::string_view rest = text.substr(eq + 1);
  for (;;) {
    const std::size_t semi = rest.find(';');
    std::string_view piece = util::ascii::trimSpaceAndControls(rest.substr(0, semi));
    if (!piece.empty()) sources.emplace_back(piece);
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  return std::pair{std::move(destination), std::move(sources)};
}

std::expected<std::shared_ptr<const Mirror>, std::string> Mirror::parse(std::string_view text) {
  bool tree = false;
  if (text.starts_with("tree:")) {
    tree = true;
    text.remove_prefix(5);
  } else if (text.starts_with("maven:")) {
    text.remove_prefix(6);
  }
  auto parsed = parseMirrorString(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  auto& [to, from] = *parsed;
  if (tree) return std::make_shared<const TreeMirror>(std::move(from), std::move(to));
  return std::make_shared<const MavenMirror>(std::move(from), std::move(to));
}

std::vector<Mirror::RepositoryPtr> Mirror::replace(const std::vector<RepositoryPtr>& repositories,
                                                   const std::vector<std::shared_ptr<const Mirror>>& mirrors) {
  std::vector<RepositoryPtr> out;
  out.reserve(repositories.size());
  for (const auto& repository : repositories) {
    RepositoryPtr chosen = repository;
    for (const auto& mirror : mirrors) {
      if (auto rewritten = mirror->matches(repository)) {
        chosen = std::move(*rewritten);
        break;
      }
    }
    const bool seen = std::any_of(out.begin(), out.end(), [&](const RepositoryPtr& r) { return r->sameAs(*chosen); });
    if (!seen) out.push_back(std::move(chosen));
  }
  return out;
}

MavenMirror::MavenMirror(std::vector<std::string> from, std::string to)
    : from_(std::move(from)), to_(std::move(to)), matchesAll_(std::find(from_.begin(), from_.end(), "*") != from_.end()) {}

std::int32_t MavenMirror::hashCode() const { return util::record::hash(*this); }

std::optional<Mirror::RepositoryPtr> MavenMirror::matches(const RepositoryPtr& repository) const {
  auto* maven = dynamic_cast<const MavenRepository*>(repository.get());
  if (maven == nullptr) return std::nullopt;
  if (!matchesAll_ && std::find(from_.begin(), from_.end(), maven->root()) == from_.end()) return std::nullopt;
  return maven->withRoot(to_)->withAuthentication(std::nullopt)->withVersionsCheckHasModule(false);
}

std::int32_t TreeMirror::hashCode() const { return util::record::hash(*this); }

std::optional<Mirror::RepositoryPtr> TreeMirror::matches(const RepositoryPtr& repository) const {
  if (auto* maven = dynamic_cast<const MavenRepository*>(repository.get())) {
    const std::string& root = maven->root();
    for (const auto& prefix : from_) {
      if (root == prefix || (root.starts_with(prefix) && root.size() > prefix.size() && root[prefix.size()] == '/')) {
        return maven->withRoot(to_ + root.substr(prefix.size()))->withAuthentication(std::nullopt);
      }
    }
    return std::nullopt;
  }
  if (auto* ivyRepo = dynamic_cast<const IvyRepository*>(repository.get())) {
    const auto& metadata = ivyRepo->metadataPatternOpt();
    for (const auto& prefix : from_) {
      if (!ivyRepo->pattern().startsWith(prefix)) continue;
      if (metadata && !metadata->startsWith(prefix)) continue;
      std::optional<Pattern> newMetadata;
      if (metadata) newMetadata = rewrite(*metadata, prefix, to_);
      return ivyRepo->withPattern(rewrite(ivyRepo->pattern(), prefix, to_))
          ->withMetadataPatternOpt(std::move(newMetadata))
          ->withAuthentication(std::nullopt);
    }
  }
  return std::nullopt;
}

}  // namespace pelorand::params
