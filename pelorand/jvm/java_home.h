// The Java home finder: a JVM id turned into a Java home folder, with whether it is the
// system JVM (one already installed on the machine) or a managed one from the JVM cache.
// "system" asks for the system JVM only; "system|" followed by an id for the system JVM if
// there is one, else that id; every other id goes to the JVM cache unchanged. The system
// JVM is `JAVA_HOME` when set and not empty, else what `java -XshowSettings:properties
// -version` reports as "java.home" (`/usr/libexec/java_home` on darwin).
//
//   auto finder = JavaHome::apply().withCache(jvms).withUpdate(true);
//   std::expected<std::filesystem::path, JvmError> home = finder.get("zulu:17").unsafeRun(pool);
//   if (!home) throw JvmException(home.error());
//
// Nothing is read or started before a task runs; each run reads the environment and probes
// again. Expected failures are `JvmError` values ("No system JVM found", "No JVM cache
// passed", and the JVM cache's own, unchanged).
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "pelorand/jvm/jvm_cache.h"
#include "pelorand/jvm/jvm_error.h"
#include "pelorand/jvm/util/command_output.h"
#include "pelorand/util/record/record.h"
#include "pelorand/util/async/task.h"

namespace pelorand::jvm {

class JavaHome : public pelorand::util::record::Derive<JavaHome> {
 public:
  // An environment variable's value; none when it is unset.
  using GetEnv = std::function<std::optional<std::string>(const std::string& name)>;
  template <class T>
  using Result = pelorand::util::Task<std::expected<T, JvmError>>;
  // (is the system JVM, Java home)
  using Home = std::pair<bool, std::filesystem::path>;

  struct Fields {
    std::optional<JvmCache> cache;
    // Null: `JAVA_HOME` counts as unset.
    std::shared_ptr<const GetEnv> getEnv = processEnvironment();
    std::string os;
    std::shared_ptr<const util::CommandOutput> commandOutput = defaultCommandOutput();
    bool allowSystem = true;
    bool update = false;
    std::optional<JvmCache> noUpdateCache;
  };

  explicit JavaHome(Fields fields) : f_(std::move(fields)) {}
  // No JVM cache, the system JVM allowed, the update flag off, the running OS: an
  // unrecognised one throws std::runtime_error with JvmChannel's message.
  static JavaHome apply();

  // The process environment and the real command runner, one instance each per process, so
  // that records built with them compare equal.
  static const std::shared_ptr<const GetEnv>& processEnvironment();
  static const std::shared_ptr<const util::CommandOutput>& defaultCommandOutput();

  const std::optional<JvmCache>& cache() const noexcept { return f_.cache; }
  const std::shared_ptr<const GetEnv>& getEnv() const noexcept { return f_.getEnv; }
  const std::string& os() const noexcept { return f_.os; }
  const std::shared_ptr<const util::CommandOutput>& commandOutput() const noexcept { return f_.commandOutput; }
  bool allowSystem() const noexcept { return f_.allowSystem; }
  bool update() const noexcept { return f_.update; }
  const std::optional<JvmCache>& noUpdateCache() const noexcept { return f_.noUpdateCache; }

  JavaHome withCache(JvmCache cache) const;
  // true: straight to the full lookup, without first looking at installed JVMs only.
  JavaHome withUpdate(bool update) const;
  JavaHome withGetEnv(std::shared_ptr<const GetEnv> getEnv) const;
  JavaHome withOs(std::string os) const;
  JavaHome withCommandOutput(std::shared_ptr<const util::CommandOutput> commandOutput) const;
  JavaHome withAllowSystem(bool allowSystem) const;
  JavaHome withNoUpdateCache(std::optional<JvmCache> cache) const;

  Result<Home> getWithIsSystem(const std::string& id) const;
  Result<std::filesystem::path> get(const std::string& id) const;
  // Never downloads or installs anything.
  Result<std::optional<Home>> getWithIsSystemIfInstalled(const std::string& id) const;
  // The system JVM's home, if one is found. Fails only on darwin, when its probe cannot be
  // started.
  pelorand::util::Task<std::optional<std::filesystem::path>> system() const;

  // The home named by the probe's output: the first line that, trimmed, starts with
  // "java.home = ", without that key.
  static std::optional<std::filesystem::path> javaHomeFromProperties(std::string_view output);

 private:
  friend pelorand::util::record::Access;
  // "DefaultCommandOutput", or "CommandOutput@" and the runner's address.
  static std::string commandOutputText(const std::shared_ptr<const util::CommandOutput>& c);
  static auto recordShape() {
    namespace r = pelorand::util::record;
    return r::shape(
        "JavaHome", r::field("cache", [](const JavaHome& h) -> const auto& { return h.f_.cache; }),
        r::field("getEnv", [](const JavaHome& h) -> const auto& { return h.f_.getEnv; })
            .text([](const std::shared_ptr<const GetEnv>& f) -> std::string {
              if (!f) return "None";
              return f == processEnvironment() ? "Some(environment)" : "Some(function)";
            }),
        r::field("os", [](const JavaHome& h) -> const auto& { return h.f_.os; }),
        r::field("commandOutput", [](const JavaHome& h) -> const auto& { return h.f_.commandOutput; })
            .text([](const std::shared_ptr<const util::CommandOutput>& c) { return commandOutputText(c); }),
        r::field("allowSystem", [](const JavaHome& h) -> const auto& { return h.f_.allowSystem; }),
        r::field("update", [](const JavaHome& h) -> const auto& { return h.f_.update; }),
        r::field("noUpdateCache", [](const JavaHome& h) -> const auto& { return h.f_.noUpdateCache; }));
  }
  Result<Home> full(const std::string& id) const;

  Fields f_;
};

}  // namespace pelorand::jvm

PELORAND_RECORD_STD_HASH(pelorand::jvm::JavaHome)
