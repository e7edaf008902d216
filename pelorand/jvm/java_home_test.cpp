// The Java home finder: system JVM detection (JAVA_HOME, the java probe, the darwin probe),
// the "system" and "system|<id>" forms, the installed-first lookup and the update flag, the
// real probe of the installed JDK, and a process with an empty PATH falling back to the cache.
#include "pelorand/jvm/java_home.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <system_error>

#include "pelorand/jvm/jvm_channel.h"
#include "pelorand/jvm/jvm_test_support.h"
#include "pelorand/os/child_process.h"
#include "testing/program_run.h"
#include "testing/record_contract.h"

namespace pelorand::jvm {
namespace {

namespace fs = std::filesystem;
using testing_support::JvmFixture;

// A command runner that answers every command alike and keeps what it was asked.
class ScriptedCommands final : public util::CommandOutput {
 public:
  // The three ways a command can end for the finder: text, a non-zero exit code as the error
  // value, or an exception because nothing could be started. The last two reach the finder by
  // different routes, so both need a case.
  enum class Answer { Output, ExitCode, CannotStart };
  // One request as it was passed to run, so that a test can check the exact command line, the
  // merge flag and the added environment, not just that something ran.
  struct Call {
    std::vector<std::string> command;
    bool mergeError;
    Env extraEnv;
  };

  // The output counts only for Answer::Output and the exit code only for Answer::ExitCode, so a
  // table-driven test can pass both for every row.
  ScriptedCommands(Answer answer, std::string output = "", int exitCode = 0)
      : answer_(answer), output_(std::move(output)), exitCode_(exitCode) {}

  using util::CommandOutput::run;
  // The using-declaration above keeps the base class's other run overloads visible, which this
  // override would hide. The request is recorded before the answer is chosen, so a command that
  // cannot start still counts as a call.
  [[nodiscard]] std::expected<std::string, std::int32_t> run(const std::vector<std::string>& command, bool mergeError,
                                               const Env& extraEnv) const override {
    {
      // The lock covers only the recording: the answer fields are not changed after construction
      // and can be read without it.
      std::lock_guard lock(mutex_);
      calls_.push_back({command, mergeError, extraEnv});
    }
    switch (answer_) {
      case Answer::Output: return output_;
      case Answer::ExitCode: return std::unexpected(exitCode_);
      case Answer::CannotStart: break;
    }
    // The command's first word goes into the message, so the command must not be empty.
    throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), command.front());
  }
  // Hands out a copy made under the lock, so the caller can index it freely while the runner stays
  // in use.
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  Answer answer_;
  std::string output_;
  int exitCode_;
  // Mutable because run is const in the interface and finders hold the runner as a pointer to
  // const, yet each call has to be recorded.
  mutable std::mutex mutex_;
  mutable std::vector<Call> calls_;
};

// The function owns its copy of the map and outlives the caller's. A variable set to "" comes back
// as an empty string, not as none, which lets the tests tell an empty JAVA_HOME from a missing
// one.
std::shared_ptr<const JavaHome::GetEnv> envOf(std::map<std::string, std::string> vars) {
  return std::make_shared<const JavaHome::GetEnv>([vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  });
}

// A finder for linux with no system JVM: no JAVA_HOME and no java to start.
JavaHome noSystem(std::shared_ptr<const ScriptedCommands> commands = nullptr) {
  // The default runner throws on each call. On linux that means no system JVM; with the OS
  // switched to darwin the same finder fails instead. Tests that count probes pass their own
  // runner.
  if (!commands) commands = std::make_shared<ScriptedCommands>(ScriptedCommands::Answer::CannotStart);
  // The fields are filled in directly instead of starting from apply(), so neither the real
  // environment nor the running platform affects the result. The cache stays unset, so an ordinary
  // id fails until a test adds one.
  JavaHome::Fields f;
  f.getEnv = envOf({});
  f.os = "linux";
  f.commandOutput = std::move(commands);
  return JavaHome(std::move(f));
}

// Flattens a result into one line, so that a table can hold successes and errors in one column. An
// error is its bare message; a home has "system " or "managed " in front, which IdForms takes off
// again.
std::string shown(const std::expected<JavaHome::Home, JvmError>& r) {
  if (!r) return r.error().message();
  return (r->first ? "system " : "managed ") + r->second.string();
}

// Each row gives the finder's inputs, the expected home and the number of commands run. The count
// shows when the probe is skipped: 0 when JAVA_HOME has a value or the system JVM is not allowed,
// 1 otherwise.
TEST(JavaHomeTest, SystemJvmDetection) {
  using Answer = ScriptedCommands::Answer;
  // The wanted line is indented and stands between two others, so a finder that took the first
  // line or did not trim would fail.
  const std::string probeOutput = "Property settings:\n    java.home = /usr/lib/jvm/probed\n    java.version = 17\n";
  const struct {
    std::string name;
    std::optional<std::map<std::string, std::string>> env;  // none: no environment function
    std::string os;
    bool allowSystem;
    Answer answer;
    std::string output;
    std::optional<std::string> expected;
    int commands;
  } cases[] = {
      {"JAVA_HOME as it stands", std::map<std::string, std::string>{{"JAVA_HOME", "/no/such/jdk"}}, "linux", true,
       Answer::Output, probeOutput, "/no/such/jdk", 0},
      {"JAVA_HOME untrimmed", std::map<std::string, std::string>{{"JAVA_HOME", " /j "}}, "linux", true, Answer::Output,
       probeOutput, " /j ", 0},
      {"empty JAVA_HOME counts as unset", std::map<std::string, std::string>{{"JAVA_HOME", ""}}, "linux", true,
       Answer::Output, probeOutput, "/usr/lib/jvm/probed", 1},
      {"no JAVA_HOME", std::map<std::string, std::string>{}, "linux", true, Answer::Output, probeOutput,
       "/usr/lib/jvm/probed", 1},
      {"no environment function", std::nullopt, "linux-musl", true, Answer::Output, probeOutput, "/usr/lib/jvm/probed",
       1},
      {"system not allowed", std::map<std::string, std::string>{{"JAVA_HOME", "/j"}}, "linux", false, Answer::Output,
       probeOutput, std::nullopt, 0},
      {"probe exits non-zero", std::map<std::string, std::string>{}, "linux", true, Answer::ExitCode, "", std::nullopt,
       1},
      {"no java to start", std::map<std::string, std::string>{}, "windows", true, Answer::CannotStart, "", std::nullopt,
       1},
      {"probe without java.home", std::map<std::string, std::string>{}, "linux", true, Answer::Output,
       "java.version = 17\n", std::nullopt, 1},
      {"darwin probe trimmed", std::map<std::string, std::string>{}, "darwin", true, Answer::Output,
       " \t/Library/Java/Home\r\n", "/Library/Java/Home", 1},
      {"darwin probe blank", std::map<std::string, std::string>{}, "darwin", true, Answer::Output, " \n\t ", std::nullopt,
       1},
      {"darwin probe fails", std::map<std::string, std::string>{}, "darwin", true, Answer::ExitCode, "", std::nullopt,
       1},
  };
  JvmFixture fx;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The exit code 1 goes to every row but matters only in those that answer with ExitCode.
    auto commands = std::make_shared<ScriptedCommands>(c.answer, c.output, 1);
    JavaHome::Fields f;
    // A null function is a different case from a function over an empty map, though both must lead
    // to the probe.
    f.getEnv = c.env ? envOf(*c.env) : nullptr;
    f.os = c.os;
    f.commandOutput = commands;
    f.allowSystem = c.allowSystem;
    const JavaHome finder(std::move(f));
    // The task is built apart from its run, so that the check below can show that no command
    // starts until then.
    const auto task = finder.system();
    EXPECT_TRUE(commands->calls().empty()) << "building the task runs nothing";
    const std::optional<fs::path> home = fx.run(task);
    EXPECT_EQ(home, c.expected ? std::optional<fs::path>(*c.expected) : std::nullopt);
    const auto calls = commands->calls();
    // A fatal check, because calls[0] is read below.
    ASSERT_EQ(static_cast<int>(calls.size()), c.commands);
    if (calls.empty()) continue;
    // The two probes differ in how their output is read. The darwin command prints just the path,
    // so its error stream is kept out; java writes its property settings to the error stream, so
    // that stream has to be merged in.
    if (c.os == "darwin") {
      EXPECT_EQ(calls[0].command, (std::vector<std::string>{"/usr/libexec/java_home"}));
      EXPECT_FALSE(calls[0].mergeError);
      EXPECT_TRUE(calls[0].extraEnv.empty());
    } else {
      EXPECT_EQ(calls[0].command, (std::vector<std::string>{"java", "-XshowSettings:properties", "-version"}));
      EXPECT_TRUE(calls[0].mergeError);
      // Compared as a whole map: an additional variable or a different value fails the test as
      // well.
      EXPECT_EQ(calls[0].extraEnv, (util::CommandOutput::Env{{"__PL_JAVA_FAIL", "true"}}));
    }
  }
  // Only on darwin does a probe that cannot be started fail the task.
  const JavaHome mac = noSystem().withOs("darwin");
  EXPECT_THROW(fx.run(mac.system()), std::system_error);
  EXPECT_EQ(fx.run(noSystem().system()), std::nullopt);
}

// Exercises the parser alone, with no runner or environment. The rows fix the line ends it
// accepts, the exact spacing around "=" and what trimming does to a line that has no value.
TEST(JavaHomeTest, ProbeOutputLines) {
  const struct {
    std::string output;
    std::optional<std::string> expected;
  } cases[] = {
      {"    java.home = /usr/lib/jvm/x\n", "/usr/lib/jvm/x"},
      {"java.home = /a\njava.home = /b\n", "/a"},                 // the first one wins
      {"a = 1\r\n\tjava.home = /crlf \r\nb = 2", "/crlf"},        // CR LF, and trimmed at both ends
      {"a = 1\rjava.home = /cr\rb", "/cr"},                       // a lone CR ends a line
      {"java.home = /last", "/last"},                             // no final line end
      {"java.home = java.home = /twice", "java.home = /twice"},   // the key is removed once
      {"java.home = /with spaces/jdk 17", "/with spaces/jdk 17"},
      {"java.home=/x\n", std::nullopt},                           // no spaces around "="
      {"java.home =/x\n", std::nullopt},
      {"java.home= /x\n", std::nullopt},
      {"java.home = \n", std::nullopt},                           // trimmed, the key loses its space
      {"x.java.home = /x\n", std::nullopt},
      {"JAVA.HOME = /x\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // A row without an expected text asks for none, which is not the same as an empty path.
    EXPECT_EQ(JavaHome::javaHomeFromProperties(c.output), c.expected ? std::optional<fs::path>(*c.expected) : std::nullopt)
        << c.output;
  }
}

// Runs every id form with and without the update flag. For "system|system|17", the first "system|"
// is removed, then the second, since no system JVM is found, and "17" reaches the cache, which
// reads it as the default JDK at version "17+".
TEST(JavaHomeTest, IdForms) {
  JvmFixture fx;
  // The index has one temurin version, so "temurin:17" can resolve only to it and "temurin:99" to
  // nothing.
  const JvmCache jvms = fx.jvmCache(JvmFixture::index({{"temurin", {{"17.0.2", "tgz+" + fx.jdk("17.0.2")}}}}));
  // A cache without an index fails any id it is asked for: a success shows it was not asked.
  const JvmCache unusable = fx.jvmCache(std::nullopt);
  // JAVA_HOME supplies the system JVM here. The runner inherited from noSystem cannot start
  // anything, so a success also shows that no probe was needed.
  const JavaHome withSystem = noSystem().withGetEnv(envOf({{"JAVA_HOME", "/opt/system-jdk"}}));

  const struct {
    std::string name;
    JavaHome finder;
    std::string id;
    std::string expected;  // "system <home>", "managed <folder name>" or the message
  } cases[] = {
      {"system, none found", noSystem().withCache(jvms), "system", "No system JVM found"},
      {"system, not allowed", withSystem.withAllowSystem(false), "system", "No system JVM found"},
      {"system found", withSystem.withCache(unusable), "system", "system /opt/system-jdk"},
      {"fallback to the cache", noSystem().withCache(jvms), "system|temurin:17", "managed jdk-17.0.2"},
      {"fallback not needed", withSystem.withCache(unusable), "system|temurin:17", "system /opt/system-jdk"},
      {"nested fallback", noSystem().withCache(jvms), "system|system|17", "managed jdk-17.0.2"},
      {"empty rest goes to the cache", noSystem().withCache(jvms), "system|", "Malformed JVM id ''"},
      {"case matters", withSystem.withCache(unusable), "System", "No index specified"},
      {"prefix needs the bar", withSystem.withCache(unusable), "system:17", "No index specified"},
      {"ordinary id, no cache", withSystem, "temurin:17", "No JVM cache passed"},
      {"ordinary id, no cache, update", withSystem.withUpdate(true), "temurin:17", "No JVM cache passed"},
      {"fallback without a cache", noSystem(), "system|17", "No JVM cache passed"},
      {"cache errors unchanged", noSystem().withCache(jvms), "temurin:99",
       "JVM temurin:99 not found in index: No temurin version matching '99' found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The update flag may change how a home is looked up but not the outcome of these ids, so both
    // values must give the same text.
    for (bool update : {false, true}) {
      // Joined with the row's own flag, so that the first pass does not switch off an update that
      // the row asked for.
      std::string got = shown(fx.run(c.finder.withUpdate(update || c.finder.update()).getWithIsSystem(c.id)));
      // The full path depends on where the archive was unpacked, so only the last folder name is
      // kept. The 8 is the length of "managed ": "managed /a/b/jdk-17.0.2" becomes "managed
      // jdk-17.0.2".
      if (got.starts_with("managed ")) got = "managed " + fs::path(got.substr(8)).filename().string();
      EXPECT_EQ(got, c.expected) << "update " << update;
    }
  }
  auto home = fx.run(noSystem().withCache(jvms).get("system|temurin:17"));
  ASSERT_TRUE(home.has_value()) << home.error().message();
  EXPECT_EQ(home->filename(), "jdk-17.0.2");

  // The installed lookup: "system" without one gives none, never an error.
  auto installed = fx.run(withSystem.withAllowSystem(false).getWithIsSystemIfInstalled("system"));
  ASSERT_TRUE(installed.has_value());
  EXPECT_EQ(installed->has_value(), false);
  // Finds a home only because the lookups above already installed this JVM through the same
  // fixture; moved before them, it would give none. The fallback after the bar holds for the
  // installed lookup too.
  auto fallback = fx.run(noSystem().withCache(jvms).getWithIsSystemIfInstalled("system|temurin:17"));
  ASSERT_TRUE(fallback.has_value() && fallback->has_value());
  EXPECT_EQ(**fallback, JavaHome::Home(false, *home));
  auto none = fx.run(noSystem().getWithIsSystemIfInstalled("temurin:17"));
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value()) << "no cache: nothing installed";
}

// The steps build on each other: the JVM is installed, its archive is deleted, and later lookups
// succeed or fail depending on whether they go back to the source.
TEST(JavaHomeTest, InstalledFirstUnlessUpdating) {
  JvmFixture fx;
  // A "file:" URL. Those five characters are cut off below to get the path of the archive to
  // delete.
  const std::string url = fx.jdk("17.0.4");
  const JvmCache jvms = fx.jvmCache(JvmFixture::index({{"temurin", {{"17.0.4", "tgz+" + url}}}}));
  // Installs the JVM while its archive still exists; the path is what later lookups must return.
  auto first = fx.run(noSystem().withCache(jvms).get("17"));
  ASSERT_TRUE(first.has_value()) << first.error().message();
  // The archive is gone from its source: only a lookup that does not fetch still succeeds.
  fs::remove(url.substr(5));
  EXPECT_EQ(shown(fx.run(noSystem().withCache(jvms).getWithIsSystem("17"))), "managed " + first->string());
  // With the flag on, the installed JVM is not looked at first, so the full lookup goes to the
  // deleted archive and reports it as not found.
  const std::string updating = shown(fx.run(noSystem().withCache(jvms).withUpdate(true).getWithIsSystem("17")));
  EXPECT_TRUE(updating.starts_with("not found")) << updating;
  // The installed lookup asks the no-update cache when there is one.
  const JvmCache unusable = fx.jvmCache(std::nullopt);
  // The main cache has no index and would fail if asked, so success shows that the no-update cache
  // answered.
  EXPECT_EQ(shown(fx.run(noSystem().withCache(unusable).withNoUpdateCache(jvms).getWithIsSystem("17"))),
            "managed " + first->string());
  // The same caches swapped. The no-update cache's error ends the lookup: had it gone on to the
  // main cache, the message would not be about the index.
  EXPECT_EQ(shown(fx.run(noSystem().withCache(jvms).withNoUpdateCache(unusable).getWithIsSystem("17"))),
            "No index specified");

  // Without the update flag a missing system JVM is probed twice: installed, then full lookup.
  auto commands = std::make_shared<ScriptedCommands>(ScriptedCommands::Answer::ExitCode, "", 1);
  EXPECT_EQ(shown(fx.run(noSystem(commands).withCache(jvms).getWithIsSystem("system"))), "No system JVM found");
  EXPECT_EQ(commands->calls().size(), 2u);
  // A fresh recorder, so that its count does not include the two probes above.
  auto once = std::make_shared<ScriptedCommands>(ScriptedCommands::Answer::ExitCode, "", 1);
  EXPECT_EQ(shown(fx.run(noSystem(once).withCache(jvms).withUpdate(true).getWithIsSystem("system"))),
            "No system JVM found");
  EXPECT_EQ(once->calls().size(), 1u);
}

// The installed JDK's home as the search path leads to it.
fs::path installedJavaHome() {
  // getenv gives null when PATH is unset, and that is treated as an empty search path.
  const char* path = std::getenv("PATH");
  auto java = os::findOnSearchPath("java", path ? path : "");
  // An empty path means that no java was found; callers have to check for it before comparing.
  if (!java) return {};
  // Links are resolved before going up two levels. If /usr/bin/java links to
  // /usr/lib/jvm/x/bin/java, the result is /usr/lib/jvm/x; without resolving it would be /usr.
  return fs::canonical(*java).parent_path().parent_path();
}

// Uses the real command runner and the running OS, so it needs a java on PATH and stops early
// without one.
TEST(JavaHomeTest, TheRealProbeFindsTheInstalledJdk) {
  const fs::path expected = installedJavaHome();
  ASSERT_FALSE(expected.empty()) << "no java on PATH";
  JvmFixture fx;
  // The process environment without JAVA_HOME.
  const auto withoutJavaHome = std::make_shared<const JavaHome::GetEnv>([](const std::string& name) {
    // Hides JAVA_HOME alone and passes other names on to the real environment. Were it visible,
    // its value would be returned and the probe would not run.
    return name == "JAVA_HOME" ? std::nullopt : (*JavaHome::processEnvironment())(name);
  });
  const JavaHome finder = JavaHome::apply().withGetEnv(withoutJavaHome);
  auto home = fx.run(finder.getWithIsSystem("system"));
  ASSERT_TRUE(home.has_value()) << home.error().message();
  EXPECT_TRUE(home->first);
  // The probe may report a path that goes through links, while the expected one is resolved, so
  // both are compared in resolved form.
  EXPECT_EQ(fs::canonical(home->second), expected);
}

// What the peer process left behind: 0 with a home line, 2 with an error's message, or 3 when it
// could not set itself up.
struct PeerRun {
  int exitCode;
  std::string out;
};

// Runs the lookup in a process of its own, because PATH and JAVA_HOME belong to a whole process
// and changing them here would affect other tests.
PeerRun peer(const JvmFixture& fx, const fs::path& index, const std::string& id,
             const std::map<std::string, std::optional<std::string>>& env) {
  ::testing_support::ProgramOptions options;
  // The order is the one the peer's main expects: root, index file, id. The root is the fixture's
  // folder, so runs with the same fixture share one archive cache.
  options.command = {JAVA_HOME_PEER_PATH, fx.dir.path().string(), index.string(), id};
  options.environment = ::testing_support::environmentWith(env);
  options.workingDir = fx.dir.path();
  auto result = ::testing_support::runProgram(options);
  // The peer prints expected failures on standard output, so text on standard error points to a
  // wrong call or a crash, even in runs that should exit with 2.
  EXPECT_EQ(result.err, "") << id;
  std::string out = result.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return {result.exitCode, out};
}

TEST(JavaHomeTest, AProcessWithoutJavaOnItsPathFallsBackToTheCache) {
  // Looked up in this process, whose PATH still leads to java; the peer runs below get an empty
  // one.
  const fs::path systemHome = installedJavaHome();
  ASSERT_FALSE(systemHome.empty()) << "no java on PATH";
  JvmFixture fx;
  // A small Java home whose java runs the installed one, in a file: archive named by an
  // index of the running platform.
  const std::string url =
      fx.archive("fake-jdk.tgz", {{"fake-jdk-17/bin/java", "#!/bin/sh\nexec " + testing_support::quoted(systemHome / "bin" / "java") + " \"$@\"\n"}});
  // A full index document, keyed by OS, then architecture, then "jdk@" and the name. The peer's
  // cache uses the running platform, so other keys would make the lookup find nothing.
  const fs::path index = fx.dir.write(
      "index.json", "{\"" + JvmChannel::defaultOs() + "\": {\"" + JvmChannel::defaultArchitecture() +
                        "\": {\"jdk@temurin\": {\"17.0.5\": \"tgz+" + url + "\"}}}}");

  // Takes away both sources of a system JVM: the variable and a java that the probe could start.
  const std::map<std::string, std::optional<std::string>> noJava{{"PATH", ""}, {"JAVA_HOME", std::nullopt}};
  // The peer has a usable cache here, but plain "system" must not turn to it.
  const PeerRun none = peer(fx, index, "system", noJava);
  EXPECT_EQ(none.out, "No system JVM found");
  EXPECT_EQ(none.exitCode, 2);
  const PeerRun fallback = peer(fx, index, "system|temurin:17", noJava);
  // Checked fatally before the prefix is cut off below, so that an error message is not read as a
  // path.
  ASSERT_EQ(fallback.exitCode, 0) << fallback.out;
  ASSERT_TRUE(fallback.out.starts_with("system=false home=")) << fallback.out;
  const fs::path home = fallback.out.substr(std::string("system=false home=").size());
  EXPECT_EQ(home.filename(), "fake-jdk-17");
  // The home is the single folder inside the unpacked archive, and the folder around it carries
  // the archive's name.
  EXPECT_EQ(home.parent_path().filename(), "fake-jdk.tgz");
  // Starts the unpacked script, which shows that its permission to execute survived unpacking and
  // that the home leads to a working java.
  EXPECT_EQ(testing_support::sh(testing_support::quoted(home / "bin" / "java") + " -version 2>/dev/null"), 0);

  // With java on the path, "system" probes it; an empty JAVA_HOME counts as unset.
  for (const std::optional<std::string>& javaHome : {std::optional<std::string>(), std::optional<std::string>("")}) {
    const PeerRun probed = peer(fx, index, "system", {{"JAVA_HOME", javaHome}});
    ASSERT_EQ(probed.exitCode, 0) << probed.out;
    ASSERT_TRUE(probed.out.starts_with("system=true home=")) << probed.out;
    EXPECT_EQ(fs::canonical(probed.out.substr(std::string("system=true home=").size())), systemHome);
  }
  // JAVA_HOME wins over both the probe and the cache, and its value is printed as given.
  const PeerRun set = peer(fx, index, "system|temurin:17", {{"JAVA_HOME", "/opt/elsewhere"}});
  EXPECT_EQ(set.out, "system=true home=/opt/elsewhere");
}

TEST(JavaHomeTest, DefaultsAndCopies) {
  const JavaHome defaults = JavaHome::apply();
  // Two separately built finders are equal only because both hold the same environment function
  // and the same runner instance.
  EXPECT_EQ(defaults, JavaHome::apply());
  EXPECT_EQ(defaults.os(), JvmChannel::defaultOs());
  EXPECT_FALSE(defaults.cache().has_value());
  EXPECT_FALSE(defaults.noUpdateCache().has_value());
  EXPECT_TRUE(defaults.allowSystem());
  EXPECT_FALSE(defaults.update());
  EXPECT_EQ(defaults.getEnv(), JavaHome::processEnvironment());
  EXPECT_EQ(defaults.commandOutput(), JavaHome::defaultCommandOutput());
  // The text lists the values in the order of recordShape, so a reordered or added field shows up
  // here.
  EXPECT_EQ(defaults.toString(),
            "JavaHome(None, Some(environment), " + JvmChannel::defaultOs() + ", DefaultCommandOutput, true, false, None)");
  EXPECT_TRUE(defaults.withUpdate(true).update());
  EXPECT_EQ(defaults.withUpdate(true).withUpdate(false), defaults);
  EXPECT_TRUE(defaults.withGetEnv(nullptr).toString().starts_with("JavaHome(None, None, "));
}

}  // namespace
}  // namespace pelorand::jvm

// Sample values for the shared record checks: one base record and variants that differ from it. It
// has to come before the suite's instantiation below.
template <>
struct pelorand::testing::RecordSamples<pelorand::jvm::JavaHome> {
  using JavaHome = pelorand::jvm::JavaHome;
  // A function-local static, finished before the cache in jvms() is, so it is destroyed after that
  // cache.
  static pelorand::jvm::testing_support::JvmFixture& fixture() {
    static pelorand::jvm::testing_support::JvmFixture fx;
    return fx;
  }
  static const pelorand::jvm::JvmCache& jvms() {
    static const pelorand::jvm::JvmCache cache = fixture().jvmCache(std::nullopt);
    return cache;
  }
  static JavaHome base() { return JavaHome::apply(); }
  // Each record differs from base() in one field. There are eight for seven fields, because getEnv
  // is tried both as another function and as null.
  static std::vector<JavaHome> changed() {
    // Static, like the runner below, so that repeated calls give records holding the same
    // pointers; new instances would make them unequal from call to call.
    static const auto env = std::make_shared<const JavaHome::GetEnv>([](const std::string&) { return std::nullopt; });
    // The same type as the default runner but another instance, so this variant differs from the
    // base by identity alone.
    static const auto commands = std::make_shared<const pelorand::jvm::util::DefaultCommandOutput>();
    const JavaHome b = base();
    return {b.withCache(jvms()),       b.withGetEnv(env),       b.withGetEnv(nullptr),       b.withOs("plan9"),
            b.withCommandOutput(commands), b.withAllowSystem(false), b.withUpdate(true), b.withNoUpdateCache(jvms())};
  }
};

namespace pelorand::testing {
using JavaHomeRecords = ::testing::Types<jvm::JavaHome>;
INSTANTIATE_TYPED_TEST_SUITE_P(JavaHome, RecordContract, JavaHomeRecords);
}  // namespace pelorand::testing
