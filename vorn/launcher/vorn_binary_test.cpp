// The real `vorn` binary running the stand-in entry class in a real `java` child.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pelorand/os/file_io.h"
#include "vorn/constants/build_info.h"
#include "vorn/launcher/escaping.h"
#include "vorn/launcher/jline_native_loader.h"
#include "vorn/launcher/test_project.h"

namespace vorn::launcher {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using test::TestProject;
using test::VornRun;

std::string q(std::string_view s) { return Escaping::literalize(s, true); }

std::vector<std::string> folderEntries(const fs::path& folder) {
  std::vector<std::string> entries;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) entries.push_back(e.path().filename().string());
  return entries;
}

class VornBinary : public ::testing::Test {
 protected:
  VornRun run(const std::vector<std::string>& args, const std::map<std::string, std::optional<std::string>>& env = {},
              const std::string& input = "") {
    return test::runVorn(args, project.path(), env, input);
  }
  std::string cwd() const { return fs::canonical(project.path()).string(); }
  std::string xdg() const { return (project.path() / "xdg-cache").string(); }
  // Where the launcher unpacks the terminal library for the running system.
  std::string unpackedLibrary() const {
    const std::string resource = JLineNativeLoader::jlineNativeLibResourcePath();
    return xdg() + "/vorn/jline/3.29.0/" + resource.substr(std::string_view("org/jline/nativ/").size());
  }
  TestProject project;
};

TEST_F(VornBinary, NoDaemonRunThroughARealJvm) {
  project.writeResolveRunnerMemo();
  VornRun r = run({"--no-daemon", "-Dk=v", "a", "b", "--exit=3", "--stderr=to stderr", "--echo-stdin"}, {}, "hello");
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_THAT(r.err, HasSubstr("to stderr\n"));

  const std::string folder = r.value("folder");
  EXPECT_THAT(folder, MatchesRegex(cwd() + "/\\./out/vorn-no-daemon/[0-9a-f]{8}"));
  EXPECT_THAT(r.values("argv"),
              ElementsAre("-XX:+HeapDumpOnOutOfMemoryError", "-cp", test::standinJar(), "-Dk=v",
                          "-Dlibrary.jline.name=libjlinenative.so", "-Dlibrary.jline.path=" + xdg() + "/vorn/jline/3.29.0",
                          "vorn.daemon.VornNoDaemonMain", folder, "--no-daemon", "a", "b", "--exit=3",
                          "--stderr=to stderr", "--echo-stdin"));
  EXPECT_THAT(r.value("command"), HasSubstr("/bin/java"));
  EXPECT_EQ(r.value("cwd"), fs::weakly_canonical(folder).string() + "/sandbox");
  EXPECT_EQ(r.value("env.VORN_WORKSPACE_ROOT"), cwd());
  EXPECT_EQ(r.value("env.VORN_EXECUTABLE_PATH"), fs::canonical(VORN_BINARY).string());
  EXPECT_THAT(r.out, HasSubstr("env.JDK_JAVA_OPTIONS unset\n"));
  EXPECT_EQ(r.value("terminfo"), "0 0");
  EXPECT_EQ(r.value("stdin"), "hello");
  EXPECT_TRUE(fs::is_directory(project.path() / "out/vorn-no-daemon"));
  EXPECT_THAT(folderEntries(project.path() / "out/vorn-no-daemon"), ElementsAre());
  EXPECT_TRUE(fs::exists(unpackedLibrary()));
}

TEST_F(VornBinary, SettingsAndEnvironmentShapeTheCommandLine) {
  project.writeResolveRunnerMemo();
  project.write(".vorn-jvm-opts", "-Xss2m\n  # skipped\n-Djvm.opt=$SOME_VAR\n");
  project.write(".vorn-opts", "--from-opts\n");
  VornRun r = run({"-i", "-DVORN_TRACE=1", "x"},
                  {{"VORN_SERVER_TIMEOUT_MILLIS", ""}, {"SOME_VAR", "s"}, {"JAVA_OPTS", " -Xss4m "},
                   {"VORN_EXECUTABLE_PATH", "/given/vorn"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string folder = r.value("folder");
  EXPECT_THAT(r.values("argv"),
              ElementsAre("-DVORN_TRACE=1", "-Dvorn.server_timeout=", "-Xss2m", "-Djvm.opt=s",
                          "-XX:+HeapDumpOnOutOfMemoryError", "-cp", test::standinJar(), "-DVORN_TRACE=1",
                          "-Dlibrary.jline.name=libjlinenative.so", "-Dlibrary.jline.path=" + xdg() + "/vorn/jline/3.29.0",
                          "vorn.daemon.VornNoDaemonMain", folder, "--from-opts", "-i", "x"));
  EXPECT_EQ(r.value("env.JDK_JAVA_OPTIONS"), "-Xss4m");
  EXPECT_EQ(r.value("env.VORN_EXECUTABLE_PATH"), "/given/vorn");
}

TEST_F(VornBinary, BuildHeaderSettings) {
  project.writeResolveRunnerMemo();
  project.write("build.vorn", "//| vorn-opts: [--from-header, $SOME_VAR]\n//| vorn-jvm-opts: -Dh=1\nobject build\n");
  VornRun r = run({"--bsp"}, {{"SOME_VAR", "one"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.values("arg"), ElementsAre("--from-header", "one", "--bsp"));
  EXPECT_THAT(r.values("argv"), Contains("-Dh=1"));
  r = run({"--bsp"}, {{"SOME_VAR", "two"}});
  EXPECT_THAT(r.values("arg"), ElementsAre("--from-header", "two", "--bsp"));

  project.write("build.vorn", "object build\n//| vorn-opts: [a]\n");
  r = run({"--bsp"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("Invalid YAML header comment at build.vorn:1: //| vorn-opts: [a]\n"
                               "YAML header comments can only occur at the start of the file"));
}

TEST_F(VornBinary, OutputFolderFromTheEnvironment) {
  testing_support::TempDir elsewhere;
  const fs::path memo = elsewhere / "vorn-launcher/resolve-runner";
  elsewhere.write("vorn-launcher/resolve-runner", q(constants::BuildInfo::vornVersion()) + "\n" + q(test::standinJar()));
  VornRun r = run({"--no-daemon"}, {{"VORN_OUTPUT_DIR", elsewhere.path().string()}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.value("folder"), MatchesRegex(elsewhere.path().string() + "/vorn-no-daemon/[0-9a-f]{8}"));
  EXPECT_FALSE(fs::exists(project.path() / "out"));

  project.write("vorn-launcher/resolve-runner", q(constants::BuildInfo::vornVersion()) + "\n" + q(test::standinJar()));
  r = run({"--no-daemon"}, {{"VORN_OUTPUT_DIR", ""}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.value("folder"), MatchesRegex(cwd() + "/\\./vorn-no-daemon/[0-9a-f]{8}"));
}

TEST_F(VornBinary, JavaSelectionWithoutJavaOnThePath) {
  project.writeResolveRunnerMemo();
  fs::create_directories(project.path() / "bin");
  fs::create_symlink("/usr/bin/which", project.path() / "bin/which");
  const std::map<std::string, std::optional<std::string>> noJava = {{"PATH", (project.path() / "bin").string()}};

  VornRun r = run({"--no-daemon"}, noJava);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, AllOf(HasSubstr("zulu:17.0.14"), HasSubstr("com.tovrane:vorn-runner-daemon_3"),
                           HasSubstr(constants::BuildInfo::vornVersion()), Not(HasSubstr("Vorn client failed"))));

  const std::string home = test::systemJavaHome().string();
  project.write("out/vorn-launcher/java-home", q("zulu:17.0.14") + "\n" + q(home));
  r = run({"--no-daemon"}, noJava);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.value("command"), fs::canonical(home + "/bin/java").string());

  // With java on the path the memo is not used unless the system Java is ignored.
  r = run({"--no-daemon"}, {{"JAVA_HOME", "/no/such/jdk"}});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("Cannot run program \"/no/such/jdk/bin/java\""));
  r = run({"--no-daemon"}, {{"JAVA_HOME", "/no/such/jdk"}, {"VORN_TEST_SUITE_IGNORE_SYSTEM_JAVA", ""}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = run({"--no-daemon"}, {{"JAVA_HOME", ""}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(folderEntries(project.path() / "out/vorn-no-daemon"), ElementsAre());
}

TEST_F(VornBinary, MissingDaemonClassPath) {
  VornRun r = run({"--no-daemon"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("com.tovrane:vorn-runner-daemon_3:" + constants::BuildInfo::vornVersion()));
  EXPECT_FALSE(fs::exists(project.path() / "out/vorn-launcher/resolve-runner"));
}

TEST_F(VornBinary, FailureReportsOfBothModes) {
  project.writeResolveRunnerMemo();
  // This stand-in daemon prints two lines and one and ends before it is ready.
  VornRun daemon = run({"compile"});
  EXPECT_EQ(daemon.exitCode, 1);
  const std::string folder = fs::canonical(project.path() / "out/vorn-daemon").string();
  EXPECT_EQ(daemon.err, "Vorn daemon exited unexpectedly!\nDaemon stdout:\n\ndaemon-folder=" + folder + "\ncwd=" +
                            folder + "/sandbox\n\nDaemon stderr:\n\ndaemon stderr\n");

  project.write(".vorn-opts", "-D$UNSET_VAR\n");
  daemon = run({"compile"});
  EXPECT_EQ(daemon.exitCode, 1);
  EXPECT_THAT(daemon.err, HasSubstr("Vorn client failed with unknown exception\n"
                                    "std::invalid_argument: Cannot interpolate missing env var 'UNSET_VAR'\n"));
  VornRun noDaemon = run({"--no-daemon"});
  EXPECT_EQ(noDaemon.exitCode, 1);
  EXPECT_THAT(noDaemon.err, AllOf(HasSubstr("Cannot interpolate missing env var 'UNSET_VAR'"),
                                  Not(HasSubstr("Vorn client failed"))));
  // A kernel release of Windows Subsystem for Linux means no daemon.
  project.write(".vorn-opts", "");
  VornRun wsl = run({"compile", "-Dos.version=5.15.90.1-microsoft-standard-WSL2"});
  EXPECT_EQ(wsl.exitCode, 0) << wsl.err;
  EXPECT_THAT(wsl.values("arg"), ElementsAre("compile"));
}

TEST_F(VornBinary, UnwritableCacheFolderEndsTheLauncher) {
  project.writeResolveRunnerMemo();
  project.write("a-file", "x");
  for (std::string mode : {"--no-daemon", "compile"}) {
    VornRun r = run({mode}, {{"XDG_CACHE_HOME", (project.path() / "a-file").string()}});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, AllOf(HasSubstr("Failed to unpack the terminal helper library"), Not(HasSubstr("Vorn client"))));
  }
}

TEST_F(VornBinary, UnpackedLibraryIsReused) {
  project.writeResolveRunnerMemo();
  const fs::path lib = unpackedLibrary();
  project.write(lib, "already here");
  VornRun r = run({"--no-daemon"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(pelorand::os::readFile(lib).value(), "already here");
  EXPECT_THAT(r.values("argv"), Contains("-Dlibrary.jline.name=libjlinenative.so"));
}

}  // namespace
}  // namespace vorn::launcher
