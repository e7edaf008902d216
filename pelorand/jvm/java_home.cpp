/*
 * Finds a Java home for an id, either from the system or from a JVM cache. Ids of the form
 * "system" or "system|rest" go to system(), which tries JAVA_HOME and then runs a program; other
 * ids go to the cache. getWithIsSystem() first looks for something already installed and calls
 * full() only when that finds nothing, or at once when update is set. Settings live in an
 * immutable set of fields, and each with... method returns a changed copy. Lookups are tasks that
 * hold their own copy of what they need.
 */
#include "pelorand/jvm/java_home.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <typeinfo>
#include <vector>

#include "pelorand/jvm/jvm_channel.h"
#include "pelorand/os/never_destroyed.h"
#include "pelorand/util/text/ascii.h"

namespace pelorand::jvm {

namespace fs = std::filesystem;
using pelorand::util::Task;

namespace {

constexpr std::string_view kSystem = "system";
constexpr std::string_view kFallbackPrefix = "system|";
constexpr std::string_view kJavaHomeKey = "java.home = ";

template <class T>
JavaHome::Result<T> done(std::expected<T, JvmError> value) {
  return JavaHome::Result<T>::point(std::move(value));
}

// Lines end at "\n", "\r" or "\r\n".
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    out.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

}  // namespace

JavaHome JavaHome::apply() {
  Fields fields;
  fields.os = JvmChannel::defaultOs();
  return JavaHome(std::move(fields));
}

const std::shared_ptr<const JavaHome::GetEnv>& JavaHome::processEnvironment() {
  // Created on first use and shared by all callers afterwards. The variable itself is looked up on
  // every call, so later changes to the environment are seen.
  static const os::NeverDestroyed<std::shared_ptr<const GetEnv>> env(
      std::make_shared<const GetEnv>([](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) return std::nullopt;
        // Copied at once, because the buffer behind getenv may change when the environment is
        // modified.
        return std::string(value);
      }));
  return *env;
}

const std::shared_ptr<const util::CommandOutput>& JavaHome::defaultCommandOutput() {
  static const os::NeverDestroyed<std::shared_ptr<const util::CommandOutput>> runner(
      std::make_shared<const util::DefaultCommandOutput>());
  return *runner;
}

std::string JavaHome::commandOutputText(const std::shared_ptr<const util::CommandOutput>& c) {
  if (!c) return "None";
  // The default runner prints as a fixed name, so its text is the same in every run; other runners
  // are told apart by address.
  if (dynamic_cast<const util::DefaultCommandOutput*>(c.get()) != nullptr) return "DefaultCommandOutput";
  char text[64];
  std::snprintf(text, sizeof text, "CommandOutput@%p", static_cast<const void*>(c.get()));
  return text;
}

JavaHome JavaHome::withCache(JvmCache cache) const {
  Fields f = f_;
  f.cache = std::move(cache);
  return JavaHome(std::move(f));
}
JavaHome JavaHome::withUpdate(bool update) const {
  Fields f = f_;
  f.update = update;
  return JavaHome(std::move(f));
}
// A null function makes system() skip JAVA_HOME and go straight to running a program.
JavaHome JavaHome::withGetEnv(std::shared_ptr<const GetEnv> getEnv) const {
  Fields f = f_;
  f.getEnv = std::move(getEnv);
  return JavaHome(std::move(f));
}
JavaHome JavaHome::withOs(std::string os) const {
  Fields f = f_;
  f.os = std::move(os);
  return JavaHome(std::move(f));
}
JavaHome JavaHome::withCommandOutput(std::shared_ptr<const util::CommandOutput> commandOutput) const {
  Fields f = f_;
  f.commandOutput = std::move(commandOutput);
  return JavaHome(std::move(f));
}
JavaHome JavaHome::withAllowSystem(bool allowSystem) const {
  Fields f = f_;
  f.allowSystem = allowSystem;
  return JavaHome(std::move(f));
}
// This cache replaces the main one only when looking for installed JVMs; full() still uses the
// main cache. Passing nullopt makes both use the main one.
JavaHome JavaHome::withNoUpdateCache(std::optional<JvmCache> cache) const {
  Fields f = f_;
  f.noUpdateCache = std::move(cache);
  return JavaHome(std::move(f));
}

JavaHome::Result<JavaHome::Home> JavaHome::getWithIsSystem(const std::string& id) const {
  if (f_.update) return full(id);
  // The continuation may run after this object is gone, so it captures a copy instead of the
  // pointer.
  const JavaHome self = *this;
  return getWithIsSystemIfInstalled(id).flatMap(
      [self, id](const std::expected<std::optional<Home>, JvmError>& installed) -> Result<Home> {
        // A failed lookup is returned as it is; only a successful lookup that found nothing leads
        // on to full().
        if (!installed) return done<Home>(std::unexpected(installed.error()));
        if (*installed) return done<Home>(**installed);
        return self.full(id);
      });
}

JavaHome::Result<fs::path> JavaHome::get(const std::string& id) const {
  return getWithIsSystem(id).map([](const std::expected<Home, JvmError>& home) {
    return mapValue(home, [](const Home& h) { return h.second; });
  });
}

JavaHome::Result<JavaHome::Home> JavaHome::full(const std::string& id) const {
  const bool systemOnly = id == kSystem;
  if (systemOnly || id.starts_with(kFallbackPrefix)) {
    const JavaHome self = *this;
    return system().flatMap([self, systemOnly, id](const std::optional<fs::path>& home) -> Result<Home> {
      if (home) return done<Home>(Home(true, *home));
      // Plain "system" names no fallback, so an absent system JVM is an error here.
      if (systemOnly) return done<Home>(std::unexpected(JvmError(NoSystemJvmFound{})));
      // One prefix is removed and the rest is resolved from the start: "system|17" continues as
      // "17", including the check for an installed JVM unless update is set.
      return self.getWithIsSystem(id.substr(kFallbackPrefix.size()));
    });
  }
  if (!f_.cache) return done<Home>(std::unexpected(JvmError(NoJvmCachePassed{})));
  return f_.cache->get(id).map([](const std::expected<fs::path, JvmError>& home) {
    return mapValue(home, [](const fs::path& p) { return Home(false, p); });
  });
}

JavaHome::Result<std::optional<JavaHome::Home>> JavaHome::getWithIsSystemIfInstalled(const std::string& id) const {
  using Out = std::optional<Home>;
  const bool systemOnly = id == kSystem;
  if (systemOnly || id.starts_with(kFallbackPrefix)) {
    const JavaHome self = *this;
    return system().flatMap([self, systemOnly, id](const std::optional<fs::path>& home) -> Result<Out> {
      if (home) return done<Out>(Out(Home(true, *home)));
      // Finding nothing is an empty value here, not an error. getWithIsSystem() then moves on to
      // full(), which reports the missing system JVM.
      if (systemOnly) return done<Out>(Out());
      return self.getWithIsSystemIfInstalled(id.substr(kFallbackPrefix.size()));
    });
  }
  const std::optional<JvmCache>& cache = f_.noUpdateCache ? f_.noUpdateCache : f_.cache;
  // Without any cache nothing counts as installed, whereas full() treats the same state as an
  // error.
  if (!cache) return done<Out>(Out());
  return cache->getIfInstalled(id).map([](const std::expected<std::optional<fs::path>, JvmError>& home) {
    return mapValue(home, [](const std::optional<fs::path>& p) { return p ? Out(Home(false, *p)) : Out(); });
  });
}

Task<std::optional<fs::path>> JavaHome::system() const {
  using Out = std::optional<fs::path>;
  // The fields are captured by value, and neither the environment nor a program is touched until
  // the task runs. A command runner must be set for the case where JAVA_HOME gives no answer.
  return Task<Out>::delay([f = f_]() -> Out {
    if (!f.allowSystem) return std::nullopt;
    if (f.getEnv) {
      // An empty value counts as unset: as a path it would name the working folder.
      if (auto home = (*f.getEnv)("JAVA_HOME"); home && !home->empty()) return fs::path(*home);
    }
    if (f.os == "darwin") {
      // A runner that cannot start the program fails the task.
      auto out = f.commandOutput->run({"/usr/libexec/java_home"}, false);
      // On this platform the search ends here: a failed or empty answer means no system JVM, and
      // the "java" on the search path is not tried.
      if (!out) return std::nullopt;
      const std::string_view home = pelorand::util::ascii::trimSpaceAndControls(*out);
      if (home.empty()) return std::nullopt;
      return fs::path(home);
    }
    std::expected<std::string, std::int32_t> out;
    try {
      // With these options the java launcher prints its system properties, among them the
      // "java.home" line that javaHomeFromProperties() looks for.
      out = f.commandOutput->run({"java", "-XshowSettings:properties", "-version"}, true, {{"__PL_JAVA_FAIL", "true"}});
    } catch (const std::system_error&) {
      return std::nullopt;  // no java on the search path, or it cannot be run
    }
    if (!out) return std::nullopt;
    return javaHomeFromProperties(*out);
  });
}

std::optional<fs::path> JavaHome::javaHomeFromProperties(std::string_view output) {
  for (std::string_view line : lines(output)) {
    // The launcher indents its property lines, so each line is trimmed before the key is compared.
    // The first match wins, and text after the key is taken whole, so a path may contain spaces.
    const std::string_view t = pelorand::util::ascii::trimSpaceAndControls(line);
    if (t.starts_with(kJavaHomeKey)) return fs::path(t.substr(kJavaHomeKey.size()));
  }
  return std::nullopt;
}

}  // namespace pelorand::jvm
