// Ready-made repositories: the user's Ivy home ("local/" and "cache/" trees), the Maven
// local repository, and the public repositories that repository strings name by short
// name. The local values are computed once, on first use; a computation that throws is
// tried again on the next use.
//
//   auto repos = {LocalRepositories::ivy2Local(), Repositories::central()};
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "pelorand/ivy/ivy_repository.h"
#include "pelorand/maven/maven_repository.h"

namespace pelorand::internal {

using IvyPtr = std::shared_ptr<const ivy::IvyRepository>;
using MavenPtr = std::shared_ptr<const maven::MavenRepository>;

// A path as a "file:" URI text: absolute, normalised, characters a URI path cannot hold
// percent-encoded; "/" at the end when the path names an existing directory.
std::string fileUri(std::string_view path);

class LocalRepositories {
 public:
  // The Ivy home ("pelorand.ivy.home", else "ivy.home", else "user.home" + "/.ivy2/") as a
  // file URI text ending with "/".
  static const std::string& ivy2HomeUri();
  static const IvyPtr& ivy2Local();

  // Trees of the user's home that only repository strings name.
  class Dangerous {
   public:
    // Throws std::logic_error("Cannot happen") when the cache pattern does not parse.
    static const IvyPtr& ivy2Cache();
    static const MavenPtr& maven2Local();
  };
};

// Builders of the public repositories; arguments are inserted unchanged.
class Repositories {
 public:
  static MavenPtr central();
  static MavenPtr centralGcs();
  static MavenPtr centralGcsEu();
  static MavenPtr centralGcsAsia();
  static MavenPtr sonatype(std::string_view name);
  static MavenPtr sonatypeS01(std::string_view name);
  static MavenPtr apache(std::string_view name);
  static MavenPtr bintray(std::string_view id);
  static IvyPtr bintrayIvy(std::string_view id);
  static MavenPtr typesafe(std::string_view name);
  static IvyPtr typesafeIvy(std::string_view name);
  static MavenPtr sbtMaven(std::string_view name);
  static IvyPtr sbtPlugin(std::string_view name);
  static MavenPtr scalaIntegration();
  static MavenPtr jitpack();
  static MavenPtr clojars();
  static MavenPtr jcenter();
  static MavenPtr google();
};

}  // namespace pelorand::internal
