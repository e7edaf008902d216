/*
 * Builds the repositories a resolution can read from: local ones derived from system properties,
 * and remote ones from constant hosts plus a caller's name. The local Ivy repositories both rest
 * on `ivy2HomeUri`, which, like the local Maven one, turns a path into a URI through `fileUri`.
 * These local values are kept after their first successful computation, so the properties must be
 * set before the first call; later changes have no effect. The remote functions keep no state here
 * and call the repository factory each time.
 */
#include "pelorand/internal/repositories/local_repositories.h"

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "pelorand/os/never_destroyed.h"
#include "pelorand/util/props/env_entry.h"
#include "pelorand/util/props/system_properties.h"
#include "pelorand/util/record/lazy.h"

namespace pelorand::internal {
namespace {

namespace fs = std::filesystem;
using ivy::IvyRepository;
using ivy::Pattern;
using maven::MavenRepository;
using util::SystemProperties;

// Hosts of the public services.
constexpr std::string_view kCentral = "https://repo1.maven.org/maven2";
constexpr std::string_view kGcs = "https://maven-central.storage-download.googleapis.com/maven2";
constexpr std::string_view kGcsEu = "https://maven-central-eu.storage-download.googleapis.com/maven2";
constexpr std::string_view kGcsAsia = "https://maven-central-asia.storage-download.googleapis.com/maven2";
constexpr std::string_view kSonatype = "https://oss.sonatype.org";
constexpr std::string_view kSonatypeS01 = "https://s01.oss.sonatype.org";
constexpr std::string_view kApache = "https://repository.apache.org";
constexpr std::string_view kBintray = "https://dl.bintray.com";
constexpr std::string_view kTypesafe = "https://repo.typesafe.com";
constexpr std::string_view kSbt = "https://repo.scala-sbt.org";
constexpr std::string_view kScalaIntegration = "https://scala-ci.typesafe.com/artifactory/scala-integration";
constexpr std::string_view kJitpack = "https://jitpack.io";
constexpr std::string_view kClojars = "https://repo.clojars.org";
constexpr std::string_view kJcenter = "https://jcenter.bintray.com";
constexpr std::string_view kGoogle = "https://maven.google.com";

// Parts in parentheses drop out when their variable has no value. Organisation org.a, module and
// artifact b, type jar, revision 1.0 and extension jar, with no Scala or sbt version, give
// "org.a/b/jars/b-1.0.jar"; the "s" after the type is literal.
constexpr std::string_view kCacheArtifacts =
    "(scala_[scalaVersion]/)(sbt_[sbtVersion]/)[organisation]/[module]/[type]s/[artifact]-[revision](-[classifier]).[ext]";
// Metadata sits one level higher than artifacts, with the type as file name: type ivy, revision
// 1.0 and extension xml give "org.a/b/ivy-1.0.xml".
constexpr std::string_view kCacheMetadata =
    "(scala_[scalaVersion]/)(sbt_[sbtVersion]/)[organisation]/[module]/[type]-[revision](-[classifier]).[ext]";

std::string cat(std::string_view a, std::string_view b) { return std::string(a) + std::string(b); }

// Tells which bytes go into a URI path unescaped. "%", "?", "#" and the space are not among them,
// so they cannot be read as an escape, a query or a fragment. Bytes from 0x80 up pass, which keeps
// UTF-8 sequences whole; that test needs the unsigned parameter.
bool pathChar(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-_.!~*'()/;:@&=+$,").find(static_cast<char>(c)) != std::string_view::npos || c >= 0x80;
}

// The default Ivy layout below a constant base.
IvyPtr ivyBelow(std::string base) { return IvyRepository::fromPattern(Pattern::default_().prepend(Pattern::Const(std::move(base)))); }

// Throws instead of falling back to a relative path. Inside the lazy values below, the next caller
// tries again.
std::string userHome() {
  auto home = SystemProperties::get("user.home");
  if (!home) throw std::runtime_error("user.home is not set");
  return *home;
}

}  // namespace

// Makes the path absolute, normalizes it and escapes it byte by byte: "/home/a b/./x/" becomes
// "file:/home/a%20b/x", with a final slash only if that directory exists.
std::string fileUri(std::string_view path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(fs::path(path), ec);
  // When no absolute form can be had, the path is used as given rather than failing.
  if (ec) absolute = fs::path(path);
  // Works on the text alone: ".." is folded without looking at the disk, so symbolic links are not
  // followed.
  std::string normal = absolute.lexically_normal().generic_string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file:";
  // The unsigned type keeps the shift and the table index below from going negative.
  for (unsigned char c : normal) {
    if (pathChar(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High half first: a space, 0x20, becomes "%20".
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  // Depends on the disk at the time of the call. A missing path counts as no directory, so callers
  // that need the slash add it themselves. The root path already ends in one.
  if (fs::is_directory(absolute, ec) && !out.ends_with('/')) out += '/';
  return out;
}

const std::string& LocalRepositories::ivy2HomeUri() {
  // Each value is computed once, on first use (a throwing computation is tried again by the
  // next caller).
  static const os::NeverDestroyed<util::Lazy<std::string>> value;
  return value->get([] {
    // The first property that yields a path wins. `userHome` is asked last, so a missing user.home
    // does no harm when either Ivy property is given.
    std::optional<std::string> home = util::nonEmptyPath(SystemProperties::get("pelorand.ivy.home"));
    if (!home) home = util::nonEmptyPath(SystemProperties::get("ivy.home"));
    if (!home) home = userHome() + "/.ivy2/";
    std::string uri = fileUri(*home);
    // A home that does not exist yet gets no slash from `fileUri`, and the callers append "local/"
    // or "cache/" directly.
    if (!uri.ends_with('/')) uri += '/';
    return uri;
  });
}

const IvyPtr& LocalRepositories::ivy2Local() {
  static const os::NeverDestroyed<util::Lazy<IvyPtr>> value;
  return value->get([] {
    // The home is prepended as a constant chunk, so it is not parsed as pattern text.
    return IvyRepository::apply(Pattern::default_().prepend(Pattern::Const(ivy2HomeUri() + "local/")), std::nullopt,
                                std::nullopt, true, true, true, true, std::nullopt);
  });
}

const IvyPtr& LocalRepositories::Dangerous::ivy2Cache() {
  static const os::NeverDestroyed<util::Lazy<IvyPtr>> value;
  return value->get([] {
    // The home goes in as one constant chunk: characters of the pattern syntax in it ("(",
    // ")", "$") must not be read as pattern syntax.
    IvyRepository::ParseOptions options;
    options.metadataPattern = std::string(kCacheMetadata);
    options.withChecksums = false;
    options.withSignatures = false;
    options.dropInfoAttributes = true;
    auto parsed = IvyRepository::parse(kCacheArtifacts, options);
    // Only the two constant patterns are parsed, before the home is added, so a user's path cannot
    // cause this failure.
    if (!parsed) throw std::logic_error("Cannot happen");
    const Pattern::Const base(ivy2HomeUri() + "cache/");
    const auto& repo = **parsed;
    // Artifacts and metadata must get the same base. Dereferencing the metadata pattern relies on
    // the option set above.
    return repo.withPattern(repo.pattern().prepend(base))
        ->withMetadataPatternOpt(repo.metadataPatternOpt()->prepend(base));
  });
}

const MavenPtr& LocalRepositories::Dangerous::maven2Local() {
  static const os::NeverDestroyed<util::Lazy<MavenPtr>> value;
  return value->get([] {
    // Only user.home counts here; the Ivy properties play no part.
    std::string uri = fileUri(userHome());
    if (!uri.ends_with('/')) uri += '/';
    return MavenRepository::apply(uri + ".m2/repository");
  });
}

MavenPtr Repositories::central() { return MavenRepository::apply(kCentral); }
MavenPtr Repositories::centralGcs() { return MavenRepository::apply(kGcs); }
MavenPtr Repositories::centralGcsEu() { return MavenRepository::apply(kGcsEu); }
MavenPtr Repositories::centralGcsAsia() { return MavenRepository::apply(kGcsAsia); }
// The name is appended without escaping, so it must already be fit for a URL path.
MavenPtr Repositories::sonatype(std::string_view name) {
  return MavenRepository::apply(cat(kSonatype, "/content/repositories/") + std::string(name));
}
MavenPtr Repositories::sonatypeS01(std::string_view name) {
  return MavenRepository::apply(cat(kSonatypeS01, "/content/repositories/") + std::string(name));
}
MavenPtr Repositories::apache(std::string_view name) {
  return MavenRepository::apply(cat(kApache, "/content/repositories/") + std::string(name));
}
MavenPtr Repositories::bintray(std::string_view id) { return MavenRepository::apply(cat(kBintray, "/") + std::string(id)); }
IvyPtr Repositories::bintrayIvy(std::string_view id) {
  // Drops one final slash so that "a/b" and "a/b/" give the same base; the next line puts one
  // back, since the Ivy pattern follows directly.
  if (id.ends_with('/')) id.remove_suffix(1);
  return ivyBelow(cat(kBintray, "/") + std::string(id) + "/");
}
MavenPtr Repositories::typesafe(std::string_view name) {
  return MavenRepository::apply(cat(kTypesafe, "/typesafe/") + std::string(name));
}
IvyPtr Repositories::typesafeIvy(std::string_view name) {
  // The name completes the last path segment: "releases" gives "/typesafe/ivy-releases/".
  return ivyBelow(cat(kTypesafe, "/typesafe/ivy-") + std::string(name) + "/");
}
MavenPtr Repositories::sbtMaven(std::string_view name) {
  return MavenRepository::apply(cat(kSbt, "/scalasbt/maven-") + std::string(name));
}
IvyPtr Repositories::sbtPlugin(std::string_view name) {
  // Same joining as `typesafeIvy`, whereas the Maven variant above takes no final slash.
  return ivyBelow(cat(kSbt, "/scalasbt/sbt-plugin-") + std::string(name) + "/");
}
MavenPtr Repositories::scalaIntegration() { return MavenRepository::apply(kScalaIntegration); }
MavenPtr Repositories::jitpack() { return MavenRepository::apply(kJitpack); }
MavenPtr Repositories::clojars() { return MavenRepository::apply(kClojars); }
MavenPtr Repositories::jcenter() { return MavenRepository::apply(kJcenter); }
MavenPtr Repositories::google() { return MavenRepository::apply(kGoogle); }

}  // namespace pelorand::internal
