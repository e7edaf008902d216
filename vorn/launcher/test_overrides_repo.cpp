/*
 * Turns the paths listed in a module's environment variable into artifacts for the resolver. find
 * only asks whether the variable is set and answers with an empty project; artifacts later reads
 * the variable again, splits it into lines, normalises each path and builds a "file:" URL for each
 * one that exists. No value is kept between the two calls, so a change of the environment in
 * between shows in the second.
 */
#include "vorn/launcher/test_overrides_repo.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "pelorand/core/info.h"
#include "pelorand/internal/repositories/local_repositories.h"

namespace vorn::launcher {
namespace fs = std::filesystem;
using namespace pelorand::core;

namespace {

// An absolute, normalised path; "." dropped, ".." applied, never above the root.
fs::path normalisedAbsolute(const std::string& line) {
  // An empty line fails here too, so a blank line between two paths is an error and is not
  // skipped.
  if (line.empty() || line.front() != '/')
    throw std::invalid_argument("Test override line is not an absolute path: \"" + line + "\"");
  std::vector<std::string> segments;
  for (const auto& part : fs::path(line)) {
    const std::string s = part.string();
    if (s == "/" || s.empty() || s == ".") continue;
    if (s == "..") {
      // Works on the text alone, without following symlinks. "/a/../../lib.jar" pushes "a", drops
      // it at the first ".." and throws at the second.
      if (segments.empty())
        throw std::invalid_argument("Test override line climbs above the root: \"" + line + "\"");
      segments.pop_back();
      continue;
    }
    segments.push_back(s);
  }
  fs::path out("/");
  for (const auto& s : segments) out /= s;
  return out;
}

// The "file:" URI in ASCII form: the shared URI helper leaves bytes above 0x7F as they are.
std::string asciiFileUri(const fs::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: with a signed char, bytes above 0x7F would be negative and pass the
  // test below. The bytes C3 A9 come out as "%C3%A9".
  for (unsigned char c : pelorand::internal::fileUri(path.string())) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace

std::shared_ptr<const TestOverridesRepo> TestOverridesRepo::instance() {
  static const auto repo = std::make_shared<const TestOverridesRepo>();
  return repo;
}

std::string TestOverridesRepo::variableName(const Module& module) {
  std::string name = "VORN_LOCAL_TEST_OVERRIDE_" + module.organization().value() + "-" + module.name().value();
  for (char& c : name) {
    if (c == '.' || c == '-') c = '_';
    // toupper leaves digits and "_" alone, so "my-lib_2.13" becomes "MY_LIB_2_13". The cast to
    // unsigned char is needed because a negative argument is undefined.
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return name;
}

std::optional<std::string> TestOverridesRepo::envFor(const Module& module) {
  const char* value = std::getenv(variableName(module).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::vector<std::string> TestOverridesRepo::lines(const std::string& value) {
  std::vector<std::string> out;
  std::string current;
  bool pending = false;  // a line has started and not been ended by a break
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\n' || c == '\r') {
      out.push_back(current);
      current.clear();
      pending = false;
      // Steps over the LF of a CRLF pair, which would otherwise add an empty line.
      if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
    } else {
      current += c;
      pending = true;
    }
  }
  // "a\nb" still has "b" waiting here, while "a\nb\n" has nothing left; an empty value gives no
  // lines at all.
  if (pending) out.push_back(current);
  return out;
}

Repository::Lookup<LookupResult> TestOverridesRepo::find(const Module& module, const std::string& version,
                                                         const Fetch&) const {
  if (!envFor(module))
    return Lookup<LookupResult>::FromEither::apply(
        std::expected<LookupResult, std::string>(std::unexpect, "No test override found for " + module.repr()));
  Project project = Project::apply(module, version, {}, {}, std::nullopt, {}, {}, {}, std::nullopt, std::nullopt,
                                   std::nullopt, false, std::nullopt, {}, Info::empty());
  return Lookup<LookupResult>::point(LookupResult{self(), std::move(project)});
}

ArtifactList TestOverridesRepo::artifacts(const Dependency& dependency, const Project&,
                                          const std::optional<std::vector<Classifier>>&) const {
  const Module& module = dependency.module();
  const std::optional<std::string> value = envFor(module);
  if (!value) throw std::runtime_error("No test override found for " + module.repr());
  // All lines are checked before the first file is looked for, so one bad line throws whatever the
  // others name.
  std::vector<fs::path> paths;
  for (const std::string& line : lines(*value)) paths.push_back(normalisedAbsolute(line));
  ArtifactList out;
  for (const fs::path& path : paths) {
    std::error_code ec;
    // With the error code, a path that cannot be examined is passed over like a missing one
    // instead of throwing.
    if (!fs::exists(path, ec)) continue;
    std::string name = path.filename().string();
    // Removes one suffix only: "app.jar.jar" is published as "app.jar". The URL keeps the full
    // file name.
    if (name.ends_with(".jar")) name.resize(name.size() - 4);
    out.emplace_back(Publication::apply(std::move(name), Type::jar(), Extension::jar(), Classifier::empty()),
                     Artifact::apply(asciiFileUri(path)));
  }
  return out;
}

}  // namespace vorn::launcher
