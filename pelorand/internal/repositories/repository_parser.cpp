#include "pelorand/internal/repositories/repository_parser.h"

#include <filesystem>
#include <stdexcept>

#include "pelorand/cache/download/connection.h"
#include "pelorand/cache/download/download_failures.h"
#include "pelorand/core/artifact.h"
#include "pelorand/internal/repositories/local_repositories.h"

namespace pelorand::internal {
namespace {

namespace fs = std::filesystem;
using ivy::IvyRepository;
using ivy::Pattern;
using maven::MavenRepository;

std::runtime_error unrecognized(const core::Repository& repository) {
  return std::runtime_error("Unrecognized repository: " + repository.toString());
}

// The values of the pattern's leading constant chunks.
std::string leadingConstants(const Pattern& pattern) {
  std::string out;
  for (const auto& chunk : pattern.chunks()) {
    const auto* c = chunk.asConst();
    if (c == nullptr) break;
    out += c->value();
  }
  return out;
}

Pattern withoutLeadingConstants(const Pattern& pattern) {
  Pattern::Chunks rest;
  bool leading = true;
  for (const auto& chunk : pattern.chunks()) {
    if (leading && chunk.asConst() != nullptr) continue;
    leading = false;
    rest.push_back(chunk);
  }
  return Pattern(std::move(rest));
}

std::string urlText(const core::Repository& repository) {
  if (auto* m = dynamic_cast<const MavenRepository*>(&repository)) return m->root();
  if (auto* i = dynamic_cast<const IvyRepository*>(&repository)) return leadingConstants(i->pattern());
  throw unrecognized(repository);
}

// The pieces of a URL text that credentials need: user information before the last "@" of
// the authority, host, port, and the path and query (a fragment dropped).
struct UrlParts {
  std::string scheme;
  std::optional<std::string> userInfo;
  std::string host;
  std::optional<std::string> port;
  std::string file;
};

UrlParts splitUrl(const std::string& text) {
  UrlParts parts;
  const std::size_t colon = text.find(':');
  parts.scheme = text.substr(0, colon);
  std::string_view rest = std::string_view(text).substr(colon + 1);
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t end = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      parts.userInfo = std::string(authority.substr(0, at));
      authority.remove_prefix(at + 1);
    }
    const std::size_t close = authority.rfind(']');
    const std::size_t portColon = authority.rfind(':');
    if (portColon != std::string_view::npos && (close == std::string_view::npos || portColon > close)) {
      const std::string_view port = authority.substr(portColon + 1);
      if (!port.empty()) parts.port = std::string(port);
      authority = authority.substr(0, portColon);
    }
    parts.host = std::string(authority);
  }
  parts.file = std::string(rest);
  return parts;
}

// Step 5: the repository's URL text must be a URL, or a path that is not a regular file.
[[nodiscard]] std::expected<std::string, std::string> checkUrl(const std::string& text) {
  try {
    return cache::CacheUrl::url(text).text;
  } catch (const cache::MalformedUrl& e) {
    const std::string detail = e.what();
    std::string err = "Error parsing URL " + core::Artifact::maskUserInfo(text);
    if (!detail.empty()) err += " (" + detail + ")";
    if (text.find('/') == std::string::npos) return std::unexpected(err);
    std::error_code ec;
    const fs::path path(text);
    if (!fs::exists(path, ec) || fs::is_directory(path, ec)) return fileUri(text);
    return std::unexpected(err + ", and " + core::Artifact::maskUserInfo(text) + " not a directory");
  }
}

RepositoryPtr withCredentials(const RepositoryPtr& repository, const std::string& url) {
  const UrlParts parts = splitUrl(url);
  if (!parts.userInfo) return repository;
  const std::size_t colon = parts.userInfo->find(':');
  std::optional<std::string> password;
  if (colon != std::string::npos) password = parts.userInfo->substr(colon + 1);
  core::Authentication authentication({.userOpt = parts.userInfo->substr(0, colon),
                                       .passwordOpt = std::move(password),
                                       .httpsOnly = parts.scheme != "http"});
  std::string rebuilt = parts.scheme + ":";
  if (!parts.host.empty()) {
    rebuilt += "//" + parts.host;
    if (parts.port) rebuilt += ":" + *parts.port;
  }
  rebuilt += parts.file;
  if (auto* m = dynamic_cast<const MavenRepository*>(repository.get())) {
    return m->withRoot(std::move(rebuilt))->withAuthentication(std::move(authentication));
  }
  if (auto* i = dynamic_cast<const IvyRepository*>(repository.get())) {
    return i->withPattern(withoutLeadingConstants(i->pattern()).prepend(Pattern::Const(std::move(rebuilt))))
        ->withAuthentication(std::move(authentication));
  }
  throw unrecognized(*repository);
}

}  // namespace

std::expected<RepositoryPtr, std::string> SharedRepositoryParser::repository(std::string_view input) {
  auto rest = [&](std::string_view prefix) -> std::optional<std::string_view> {
    if (!input.starts_with(prefix)) return std::nullopt;
    return input.substr(prefix.size());
  };
  if (input == "central") return Repositories::central();
  if (auto r = rest("sonatype:")) return Repositories::sonatype(*r);
  if (auto r = rest("sonatype-s01:")) return Repositories::sonatypeS01(*r);
  if (auto r = rest("bintray:")) {
    return Repositories::bintray(r->find('/') != std::string_view::npos ? std::string(*r) : std::string(*r) + "/maven");
  }
  if (auto r = rest("bintray-ivy:")) return Repositories::bintrayIvy(*r);
  if (auto r = rest("typesafe:ivy-")) return Repositories::typesafeIvy(*r);
  if (auto r = rest("typesafe:")) return Repositories::typesafe(*r);
  if (auto r = rest("sbt-maven:")) return Repositories::sbtMaven(*r);
  if (auto r = rest("sbt-plugin:")) return Repositories::sbtPlugin(*r);
  if (input == "scala-integration" || input == "scala-nightlies") return Repositories::scalaIntegration();
  if (auto r = rest("ivy:")) {
    IvyRepository::ParseOptions options;
    std::string_view pattern = *r;
    if (auto bar = r->find('|'); bar != std::string_view::npos) {
      pattern = r->substr(0, bar);
      options.metadataPattern = std::string(r->substr(bar + 1));
    }
    auto parsed = IvyRepository::parse(pattern, options);
    if (!parsed) return std::unexpected(core::Artifact::maskUserInfo(parsed.error()));
    return RepositoryPtr(*parsed);
  }
  if (input == "jitpack") return Repositories::jitpack();
  if (input == "clojars") return Repositories::clojars();
  if (input == "jcenter") return Repositories::jcenter();
  if (input == "google") return Repositories::google();
  if (input == "gcs") return Repositories::centralGcs();
  if (input == "gcs-eu") return Repositories::centralGcsEu();
  if (input == "gcs-asia") return Repositories::centralGcsAsia();
  if (auto r = rest("apache:")) return Repositories::apache(*r);
  return MavenRepository::apply(input);
}

std::expected<RepositoryPtr, std::string> PlatformRepositoryParser::repository(std::string_view input) {
  if (input == "ivy2local" || input == "ivy2Local") return LocalRepositories::ivy2Local();
  if (input == "ivy2cache" || input == "ivy2Cache") return LocalRepositories::Dangerous::ivy2Cache();
  if (input == "m2Local" || input == "m2local") return LocalRepositories::Dangerous::maven2Local();
  auto repository = SharedRepositoryParser::repository(input);
  if (!repository) return repository;
  auto url = checkUrl(urlText(**repository));
  if (!url) return std::unexpected(std::move(url.error()));
  return withCredentials(*repository, *url);
}

RepositoryParser::Result RepositoryParser::repositories0(const std::vector<std::string>& inputs,
                                                         const std::optional<std::vector<RepositoryPtr>>& defaults) {
  std::vector<RepositoryPtr> repositories;
  std::vector<std::string> errors;
  for (const auto& input : inputs) {
    if (defaults && input == "default") {
      repositories.insert(repositories.end(), defaults->begin(), defaults->end());
      continue;
    }
    auto one = PlatformRepositoryParser::repository(input);
    if (one) {
      repositories.push_back(std::move(*one));
    } else {
      errors.push_back(std::move(one.error()));
    }
  }
  if (errors.empty()) return Result::success(std::move(repositories));
  std::string first = std::move(errors.front());
  errors.erase(errors.begin());
  return Result::failures(std::move(first), std::move(errors));
}

}  // namespace pelorand::internal
