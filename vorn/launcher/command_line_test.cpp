/*
 * Covers the argument filter, the choice of no-daemon mode and the rerun after a version mismatch.
 * The filter and mode tests work on system properties shared by the whole process, so they reset
 * them before use and again at the end to keep entries from leaking into other tests.
 */
#include "vorn/launcher/command_line.h"

#include <gtest/gtest.h>

#include "pelorand/util/props/system_properties.h"
#include "vorn/launcher/run_mode.h"

namespace vorn::launcher {
namespace {

using Args = std::vector<std::string>;
using pelorand::util::SystemProperties;

TEST(CommandLine, RuntimeAndPropertyArgumentsAreTakenOut) {
  SystemProperties::reset();
  // "k" is given twice to show that the later value wins. "--" does not stop the scan, so
  // "-Dlast=after" behind it is still taken out.
  const Args left = CommandLine::takeOutRuntimeArguments(
      {"-Dk=0", "compile", "-Dk=v", "-Dx=1=2", "-Dflag", "-Xmx512m", "-Xss4m", "-Xms1g", "-Xmn1g", "-XX:+UseG1GC",
       "-Xfoo", "-D=empty-name", "-Dempty=", "--", "-Dlast=after"});
  EXPECT_EQ(left, (Args{"compile", "-Dflag", "-Xfoo", "--"}));
  EXPECT_EQ(SystemProperties::get("k"), "v");
  EXPECT_EQ(SystemProperties::get("x"), "1=2");
  EXPECT_EQ(SystemProperties::get("empty"), "");
  EXPECT_EQ(SystemProperties::get("last"), "after");
  // An argument without "=" must not create a property, not even an empty one.
  EXPECT_EQ(SystemProperties::get("flag"), std::nullopt);
  SystemProperties::reset();
}

TEST(CommandLine, PropertyArgumentReplacesAPlatformEntry) {
  SystemProperties::reset();
  CommandLine::takeOutRuntimeArguments({"-Dos.version=5.15-microsoft-standard-WSL2"});
  EXPECT_EQ(SystemProperties::get("os.version"), "5.15-microsoft-standard-WSL2");
  SystemProperties::reset();
}

// Only the first argument counts: "--no-daemon" after "compile" changes nothing. Long options must
// match exactly, while "-ix" shows that "-i" works as a prefix. A lower-case "wsl" in the kernel
// release is not recognised.
TEST(ModeChoice, FirstArgumentAndKernelRelease) {
  struct Case {
    Args args;
    std::optional<std::string> osVersion;
    bool noDaemon;
  };
  const Case cases[] = {
      {{}, "6.1.0-18-amd64", false},
      {{}, std::nullopt, false},
      {{"--no-daemon"}, "6.1.0", true},
      {{"--interactive"}, "6.1.0", true},
      {{"--no-server", "x"}, "6.1.0", true},
      {{"--repl"}, "6.1.0", true},
      {{"--bsp"}, "6.1.0", true},
      {{"--help"}, "6.1.0", true},
      {{"-i"}, "6.1.0", true},
      {{"-interactive"}, "6.1.0", true},
      {{"-ix"}, "6.1.0", true},
      {{"compile", "--no-daemon"}, "6.1.0", false},
      {{"--No-Daemon"}, "6.1.0", false},
      {{"--no-daemon=1"}, "6.1.0", false},
      {{"compile"}, "5.15.90.1-microsoft-standard-WSL2", true},
      {{"compile"}, "4.4.0-19041-Microsoft", true},
      {{}, "5.10.16.3-WSL", true},
      {{"compile"}, "5.15-wsl", false},
  };
  for (const auto& c : cases) {
    SystemProperties::reset();
    if (c.osVersion) {
      SystemProperties::set("os.version", *c.osVersion);
    } else {
      // Removing the entry, and not just leaving it unset after the reset, keeps the host's own
      // kernel release from deciding this case.
      SystemProperties::remove("os.version");
    }
    EXPECT_EQ(chooseNoDaemonMode(c.args), c.noDaemon)
        << (c.args.empty() ? "(none)" : c.args.front()) << " " << c.osVersion.value_or("-");
  }
  SystemProperties::reset();
}

// Each case pairs the answers of successive runs with the final code and the run count. For {101,
// 101, 0} the second 101 is returned after two runs and the 0 is never asked for.
TEST(DaemonRuns, OneMoreRunAfterAVersionMismatch) {
  const std::pair<std::vector<std::int32_t>, std::pair<std::int32_t, int>> cases[] = {
      {{0}, {0, 1}}, {{5}, {5, 1}}, {{255}, {255, 1}}, {{101, 0}, {0, 2}}, {{101, 7}, {7, 2}}, {{101, 101, 0}, {101, 2}},
  };
  for (const auto& [answers, expected] : cases) {
    int runs = 0;
    // at() throws if the function runs more often than the case has answers.
    const std::int32_t code = runRetryingOnVersionMismatch([&] { return answers.at(static_cast<std::size_t>(runs++)); });
    EXPECT_EQ(code, expected.first);
    EXPECT_EQ(runs, expected.second);
  }
}

}  // namespace
}  // namespace vorn::launcher
