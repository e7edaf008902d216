// The real `vorn` binary running the stand-in entry class in a real `java` child.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <thread>

#include "pelorand/core/authentication.h"
#include "pelorand/jvm/jvm_channel.h"
#include "pelorand/os/file_io.h"
#include "testing/http_server.h"
#include "testing/program_run.h"
#include "vorn/client/versions.h"
#include "vorn/client/locks.h"
#include "vorn/constants/build_info.h"
#include "vorn/launcher/escaping.h"
#include "vorn/launcher/jline_native_loader.h"
#include "testing/vorn_run.h"
#include "vorn/launcher/test_project.h"

namespace vorn::launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using testing_support::TestProject;
using testing_support::VornRun;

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
    return testing_support::runVorn(args, project.path(), {.env = env, .input = input});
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
              ElementsAre("-XX:+HeapDumpOnOutOfMemoryError", "-cp", testing_support::standinJar(), "-Dk=v",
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
                          "-XX:+HeapDumpOnOutOfMemoryError", "-cp", testing_support::standinJar(), "-DVORN_TRACE=1",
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
  elsewhere.write("vorn-launcher/resolve-runner", q(constants::BuildInfo::vornVersion()) + "\n" + q(testing_support::standinJar()));
  VornRun r = run({"--no-daemon"}, {{"VORN_OUTPUT_DIR", elsewhere.path().string()}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.value("folder"), MatchesRegex(elsewhere.path().string() + "/vorn-no-daemon/[0-9a-f]{8}"));
  EXPECT_FALSE(fs::exists(project.path() / "out"));

  // An empty value counts as unset: the default "out", not the working folder itself.
  project.writeResolveRunnerMemo();
  r = run({"--no-daemon"}, {{"VORN_OUTPUT_DIR", ""}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.value("folder"), MatchesRegex(cwd() + "/\\./out/vorn-no-daemon/[0-9a-f]{8}"));
  EXPECT_FALSE(fs::exists(project.path() / "vorn-no-daemon"));
  EXPECT_FALSE(fs::exists(project.path() / "vorn-launcher"));
}

TEST_F(VornBinary, JavaSelectionWithoutJavaOnThePath) {
  project.writeResolveRunnerMemo();
  fs::create_directories(project.path() / "bin");
  fs::create_symlink("/usr/bin/which", project.path() / "bin/which");
  const std::map<std::string, std::optional<std::string>> noJava = {{"PATH", (project.path() / "bin").string()}};

  // The default JVM is then a managed one, and the empty repository has no JVM index.
  VornRun r = run({"--no-daemon"}, noJava);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, AllOf(HasSubstr("Error downloading " + pelorand::jvm::JvmChannel::centralModule().repr() + ":" +
                                     client::Versions::pelorandJvmIndexVersion() + "\n"),
                           Not(HasSubstr("Vorn client failed"))));
  EXPECT_FALSE(fs::exists(project.path() / "out/vorn-launcher/java-home"));
  // Nor is any run folder left, nor the folder that would hold them.
  EXPECT_FALSE(fs::exists(project.path() / "out/vorn-no-daemon"));

  // Without `which` itself the probe cannot start, and that is the run's failure.
  fs::remove(project.path() / "bin/which");
  r = run({"--no-daemon"}, noJava);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("Cannot run program \"which\""));
  EXPECT_FALSE(fs::exists(project.path() / "out/vorn-no-daemon"));
  fs::create_symlink("/usr/bin/which", project.path() / "bin/which");

  const std::string home = testing_support::systemJavaHome().string();
  project.write("out/vorn-launcher/java-home", q("zulu:17.0.14") + "\n" + q(home));
  r = run({"--no-daemon"}, noJava);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.value("command"), fs::canonical(home + "/bin/java").string());

  // A project that names its JVM asks no probe, so a missing `which` fails nothing there.
  fs::remove(project.path() / "bin/which");
  project.write(".vorn-jvm-version", "zulu:17.0.14\n");
  r = run({"--no-daemon"}, noJava);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.value("command"), fs::canonical(home + "/bin/java").string());
  fs::remove(project.path() / ".vorn-jvm-version");
  fs::create_symlink("/usr/bin/which", project.path() / "bin/which");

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

// A Maven-layout folder holding the stand-in jar as the daemon module of this version.
fs::path publishDaemon(const TestProject& project, const std::string& folder) {
  const std::string v = constants::BuildInfo::vornVersion();
  const fs::path dir = project.path() / folder / "com/tovrane/vorn-runner-daemon_3" / v;
  fs::create_directories(dir);
  const fs::path jar = dir / ("vorn-runner-daemon_3-" + v + ".jar");
  fs::copy_file(testing_support::standinJar(), jar);
  project.write(fs::relative(dir / ("vorn-runner-daemon_3-" + v + ".pom"), project.path()),
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<project>\n  <modelVersion>4.0.0</modelVersion>\n"
                "  <groupId>com.tovrane</groupId>\n  <artifactId>vorn-runner-daemon_3</artifactId>\n"
                "  <version>" + v + "</version>\n  <packaging>jar</packaging>\n</project>\n");
  return fs::canonical(jar);
}

// A daemon module that resolves to no file at all (its POM says packaging "pom" and there is
// no jar) gives no class path to start a JVM with: a clear error in both modes, no memo, so
// the run after the repository is mended resolves again and works.
TEST_F(VornBinary, ADaemonModuleWithoutFilesIsAnErrorAndNotMemoised) {
  const std::string v = constants::BuildInfo::vornVersion();
  const fs::path jar = publishDaemon(project, "repo");
  const fs::path pom = jar.parent_path() / ("vorn-runner-daemon_3-" + v + ".pom");
  const std::string published = pelorand::os::readFile(pom).value();
  const std::string repoUrl = "file://" + fs::canonical(project.path() / "repo").string();
  const fs::path memo = project.path() / "out/vorn-launcher/resolve-runner";
  for (const bool noDaemon : {false, true}) {
    SCOPED_TRACE(noDaemon ? "no daemon" : "daemon");
    fs::remove_all(project.path() / "out");
    std::string pomOnly = published;
    pomOnly.replace(pomOnly.find("<packaging>jar</packaging>"), 26, "<packaging>pom</packaging>");
    project.write(fs::relative(pom, project.path()), pomOnly);
    fs::rename(jar, jar.string() + ".away");
    // The stand-in daemon's "hello" script ends its run with code 0.
    const std::vector<std::string> args = noDaemon ? std::vector<std::string>{"--no-daemon"} : std::vector<std::string>{"hello"};
    VornRun r = run(args, {{"PELORAND_REPOSITORIES", repoUrl}, {"VORN_STANDIN_DAEMON", std::nullopt}});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_THAT(r.err, HasSubstr("No files were resolved for the daemon module com.tovrane:vorn-runner-daemon_3:" + v));
    EXPECT_THAT(r.err, Not(HasSubstr("Could not find or load main class")));
    EXPECT_FALSE(fs::exists(memo));

    project.write(fs::relative(pom, project.path()), published);
    fs::rename(jar.string() + ".away", jar);
    r = run(args, {{"PELORAND_REPOSITORIES", repoUrl}, {"VORN_SERVER_TIMEOUT_MILLIS", "1000"},
                   {"VORN_STANDIN_DAEMON", std::nullopt}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(pelorand::os::readFile(memo).value_or("<no memo>"), q(v) + "\n" + q(jar.string()));
  }
}

TEST_F(VornBinary, DaemonClassPathResolvedFromTheConfiguredRepositories) {
  const std::string v = constants::BuildInfo::vornVersion();
  const fs::path jar = publishDaemon(project, "repo");
  const std::string repoUrl = "file://" + fs::canonical(project.path() / "repo").string();
  const std::string emptyUrl = "file://" + fs::canonical(project.path()).string() + "/no-repo";
  const std::string closedPort = "http://127.0.0.1:1/maven";
  const std::string overrideVar = "VORN_LOCAL_TEST_OVERRIDE_COM_TOVRANE_VORN_RUNNER_DAEMON_3";
  const fs::path memo = project.path() / "out/vorn-launcher/resolve-runner";

  struct Case {
    std::string name;
    std::map<std::string, std::optional<std::string>> env;
    bool keepMemo;  // from the case before
    int exitCode;
    std::string classPath;  // the memo's class path after the run; empty: no memo
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"resolved from the folder", {{"PELORAND_REPOSITORIES", repoUrl}}, false, 0, jar.string(), {}},
      {"memo answers, repository unreachable", {{"PELORAND_REPOSITORIES", closedPort}}, true, 0, jar.string(), {}},
      {"module absent",
       {{"PELORAND_REPOSITORIES", emptyUrl}},
       false,
       1,
       "",
       {"pelorand.error.ResolutionError$CantDownloadModule: Error downloading com.tovrane:vorn-runner-daemon_3:" + v +
            "\n  No test override found for com.tovrane:vorn-runner-daemon_3\n",
        "/no-repo/com/tovrane/vorn-runner-daemon_3/" + v}},
      {"test override, nothing downloaded",
       {{"PELORAND_REPOSITORIES", closedPort}, {overrideVar, testing_support::standinJar()}},
       false,
       0,
       testing_support::standinJar(),
       {}},
      {"malformed test override", {{"PELORAND_REPOSITORIES", closedPort}, {overrideVar, "relative.jar"}}, false, 1,
       "", {"\"relative.jar\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.keepMemo) fs::remove_all(project.path() / "out");
    VornRun r = run({"--no-daemon"}, c.env);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    for (const std::string& message : c.messages) EXPECT_THAT(r.err, HasSubstr(message));
    // Without a daemon a failure is the launcher's own uncaught report, not the client's.
    EXPECT_THAT(r.err, Not(HasSubstr("Vorn client failed")));
    if (c.classPath.empty()) {
      EXPECT_FALSE(fs::exists(memo));
      continue;
    }
    EXPECT_THAT(r.values("argv"), Contains(c.classPath)) << r.out;
    auto content = pelorand::os::readFile(memo);
    ASSERT_TRUE(content);
    EXPECT_EQ(*content, q(v) + "\n" + q(c.classPath));
  }
  // The cache copied nothing: a "file:" repository is read in place.
  EXPECT_FALSE(fs::exists(project.path() / "xdg-cache/pelorand/file"));
}

// The daemon module at this version as a stub in one repository, relocated onto another
// version that the run finds in whichever repository holds it (the repositories given in
// order, space separated): the JVM runs that version's jar.
TEST_F(VornBinary, DaemonModuleRelocatedOntoAnotherVersionInAnyRepository) {
  const std::string v = constants::BuildInfo::vornVersion();
  const std::string module = "com/tovrane/vorn-runner-daemon_3";
  auto pomText = [](const std::string& version, const std::string& body) {
    return "<project>\n  <modelVersion>4.0.0</modelVersion>\n  <groupId>com.tovrane</groupId>\n"
           "  <artifactId>vorn-runner-daemon_3</artifactId>\n  <version>" + version + "</version>\n" + body +
           "</project>\n";
  };
  // The stub of this version in `folder`.
  auto publishStub = [&](const std::string& folder) {
    project.write(folder + "/" + module + "/" + v + "/vorn-runner-daemon_3-" + v + ".pom",
                  pomText(v, "  <distributionManagement><relocation><version>moved</version></relocation>"
                             "</distributionManagement>\n"));
  };
  // The relocation's target with the stand-in jar in `folder`.
  auto publishTarget = [&](const std::string& folder) {
    const fs::path dir = project.path() / folder / module / "moved";
    fs::create_directories(dir);
    project.write(fs::relative(dir / "vorn-runner-daemon_3-moved.pom", project.path()), pomText("moved", ""));
    fs::copy_file(testing_support::standinJar(), dir / "vorn-runner-daemon_3-moved.jar");
    return fs::canonical(dir / "vorn-runner-daemon_3-moved.jar");
  };
  const fs::path memo = project.path() / "out/vorn-launcher/resolve-runner";
  struct Case {
    std::string name;
    std::vector<std::string> stubIn, targetIn;
    std::string jarFrom;  // the folder whose jar the JVM gets; empty: the run fails
  };
  const std::vector<Case> cases = {
      {"the target in the second repository", {"a"}, {"b"}, "b"},
      {"the target beside the stub", {"a"}, {"a", "b"}, "a"},
      {"the target in no repository", {"a"}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base = "case-" + std::to_string(&c - cases.data());
    fs::create_directories(project.path() / base / "a");
    fs::create_directories(project.path() / base / "b");
    for (const auto& folder : c.stubIn) publishStub(base + "/" + folder);
    std::map<std::string, fs::path> jars;
    for (const auto& folder : c.targetIn) jars[folder] = publishTarget(base + "/" + folder);
    const std::string a = fs::canonical(project.path() / base / "a").string();
    const std::string b = fs::canonical(project.path() / base / "b").string();
    fs::remove_all(project.path() / "out");

    VornRun r = run({"--no-daemon"}, {{"PELORAND_REPOSITORIES", "file://" + a + " file://" + b}});
    if (c.jarFrom.empty()) {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_THAT(r.err, HasSubstr("pelorand.error.ResolutionError$CantDownloadModule: Error downloading "
                                   "com.tovrane:vorn-runner-daemon_3:" + v +
                                   "\n  No test override found for com.tovrane:vorn-runner-daemon_3\n"
                                   "  not found: " + a + "/" + module + "/moved/vorn-runner-daemon_3-moved.pom\n"
                                   "  not found: " + b + "/" + module + "/moved/vorn-runner-daemon_3-moved.pom\n"));
      EXPECT_FALSE(fs::exists(memo));
      continue;
    }
    const std::string jar = jars.at(c.jarFrom).string();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.values("argv"), Contains(jar)) << r.out;
    auto content = pelorand::os::readFile(memo);
    ASSERT_TRUE(content);
    EXPECT_EQ(*content, q(v) + "\n" + q(jar));
  }
}

// The hello example on temporary copies of itself and of the repository the build publishes.
class HelloExample : public VornBinary {
 protected:
  HelloExample()
      : version(constants::BuildInfo::vornVersion()),
        moduleDir("com/tovrane/vorn-runner-daemon_3/" + version),
        jarName("vorn-runner-daemon_3-" + version + ".jar") {
    fs::copy(VORN_EXAMPLE_REPO, project.path() / "repo", fs::copy_options::recursive);
    jar = fs::canonical(project.path() / "repo" / moduleDir / jarName);
    repoUrl = "file://" + fs::canonical(project.path() / "repo").string();
  }

  // A fresh copy of the example, so that no memo or daemon of another copy answers.
  fs::path copyExample(const std::string& name) const {
    fs::copy(VORN_EXAMPLE_DIR, project.path() / name, fs::copy_options::recursive);
    return fs::canonical(project.path() / name);
  }
  std::string greeting(int run, const fs::path& hello, const std::string& classPath) const {
    return "hello from the vorn build daemon (run " + std::to_string(run) + ", workspace " + hello.string() +
           ")\nclass path: " + classPath + "\n";
  }
  static int daemonStarts(const fs::path& hello) {
    auto log = pelorand::os::readFile(hello / "out/vorn-daemon/standin.log");
    int starts = 0;
    for (std::size_t pos = 0; log && (pos = log->find("start pid=", pos)) != std::string::npos; ++pos) ++starts;
    return starts;
  }
  // Waits until no daemon holds the folder's "daemonLock": the one that held it has exited.
  static bool waitForDaemonExit(const fs::path& hello) {
    client::Locks locks = client::Locks::files((hello / "out/vorn-daemon").string());
    for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
      if (locks.daemonLock().probe()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // Ends the daemon that holds the folder's "daemonLock" (the last one started there) and
  // waits until it has exited; a daemon already gone is left alone.
  static bool stopDaemon(const fs::path& hello) {
    client::Locks locks = client::Locks::files((hello / "out/vorn-daemon").string());
    if (locks.daemonLock().probe()) return true;
    auto log = pelorand::os::readFile(hello / "out/vorn-daemon/standin.log");
    const std::string start = "start pid=";
    const std::size_t at = log ? log->rfind(start) : std::string::npos;
    if (at == std::string::npos) return false;
    // Still holding the lock, so still alive: the pid is its own.
    const pid_t pid = std::stoi(log->substr(at + start.size()));
    if (::kill(pid, SIGTERM) != 0 && errno != ESRCH) return false;
    return waitForDaemonExit(hello);
  }

  const std::string version, moduleDir, jarName;
  fs::path jar;
  std::string repoUrl;
};

TEST_F(HelloExample, ResolvesAndRunsItsDaemon) {
  const fs::path hello = copyExample("hello");
  struct Case {
    std::string name, repositories;
    bool afterDaemonExit;
    int run, daemonStarts;
    std::string idleMillis;  // how long a daemon this run starts waits for the next
  };
  // Later runs find the memo, so the repository is never asked: the same daemon answers
  // while it lives, and a new one starts from the memo once it has gone. The first daemon
  // waits a generous minute for the second run, however busy the machine, and is then
  // stopped; the last one ends by itself soon after its run.
  const std::vector<Case> cases = {{"first run resolves", repoUrl, false, 1, 1, "60000"},
                                   {"second run, same daemon", "http://127.0.0.1:1/", false, 2, 1, "60000"},
                                   {"daemon gone, memo answers", "http://127.0.0.1:1/", true, 1, 2, "2000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.afterDaemonExit) {
      ASSERT_TRUE(stopDaemon(hello));
    }
    VornRun r = testing_support::runVorn({}, hello,
                                         {.env = {{"PELORAND_REPOSITORIES", c.repositories},
                                                  {"VORN_SERVER_TIMEOUT_MILLIS", c.idleMillis},
                                                  {"VORN_STANDIN_DAEMON", std::nullopt}}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, greeting(c.run, hello, jar.string()));
    EXPECT_EQ(daemonStarts(hello), c.daemonStarts);
    auto memo = pelorand::os::readFile(hello / "out/vorn-launcher/resolve-runner");
    ASSERT_TRUE(memo);
    EXPECT_EQ(*memo, q(version) + "\n" + q(jar.string()));
  }
}

// The configuration store's credentials reach the launcher's downloads: a server that serves
// the repository only to them gives the daemon with the store, and refuses a run without it.
TEST_F(HelloExample, CredentialsFromTheConfigurationStore) {
  testing_support::TestHttpServer server;
  const std::string authorization = "Basic " + pelorand::core::Authentication::basicAuthenticationEncode("alice", "s3cret");
  for (const auto& entry : fs::recursive_directory_iterator(project.path() / "repo")) {
    if (!entry.is_regular_file()) continue;
    server.route("/maven/" + fs::relative(entry.path(), project.path() / "repo").string(),
                 [body = pelorand::os::readFile(entry.path()).value(), authorization](const auto& request) {
                   if (request.header("Authorization") == authorization) return testing_support::HttpReply{.body = body};
                   return testing_support::HttpReply{.status = 401, .headers = {{"WWW-Authenticate", "Basic realm=\"R\""}}};
                 });
  }
  const fs::path store = project.write(
      "brondel.json",
      R"({"repositories":{"credentials":[{"host":"127.0.0.1","user":"value:alice","password":"value:s3cret"}]}})");
  struct Case {
    std::string name;
    fs::path store;
    int exitCode;
  };
  const std::vector<Case> cases = {{"with the store", store, 0}, {"without it", project.path() / "no-store.json", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path hello = copyExample("hello-store-" + std::to_string(&c - cases.data()));
    VornRun r = testing_support::runVorn(
        {}, hello,
        {.env = {{"PELORAND_REPOSITORIES", server.url("/maven")},
                 {"PELORAND_CACHE", (hello / "pelorand-cache").string()},
                 {"BRONDEL_CONFIG", c.store.string()},
                 {"VORN_SERVER_TIMEOUT_MILLIS", "1000"},
                 {"VORN_STANDIN_DAEMON", std::nullopt}}});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.out.find("hello from the vorn build daemon (run 1"), c.exitCode == 0 ? 0 : std::string::npos) << r.out;
  }
}

// In daemon mode a resolution failure is the client's: its line, then the front door's
// report with one line per repository tried. No memo is written and no daemon started.
TEST_F(HelloExample, DaemonModuleAbsentFromTheRepository) {
  const fs::path hello = copyExample("hello");
  const fs::path empty = project.path() / "empty-repo";
  fs::create_directories(empty);
  VornRun r = testing_support::runVorn(
      {}, hello,
      {.env = {{"PELORAND_REPOSITORIES", "file://" + empty.string()}, {"VORN_STANDIN_DAEMON", std::nullopt}}});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Vorn client failed with unknown exception\n"
                   "std::runtime_error: pelorand.error.ResolutionError$CantDownloadModule: "
                   "Error downloading com.tovrane:vorn-runner-daemon_3:" + version + "\n"
                   "  No test override found for com.tovrane:vorn-runner-daemon_3\n"
                   "  not found: " + (empty / moduleDir / ("vorn-runner-daemon_3-" + version + ".pom")).string() +
                   "\n");
  EXPECT_FALSE(fs::exists(hello / "out/vorn-launcher/resolve-runner"));
  EXPECT_EQ(daemonStarts(hello), 0);
}

// A daemon POM that does not parse fails the run with the parser's report, which names the
// module and the file it read. No memo is written and no daemon started.
TEST_F(HelloExample, AMalformedDaemonPomNamesItsModuleAndFile) {
  const fs::path hello = copyExample("hello");
  const fs::path pom = fs::canonical(project.path() / "repo" / moduleDir / ("vorn-runner-daemon_3-" + version + ".pom"));
  // Its checksum files go with the text they were made for.
  for (const char* extension : {".md5", ".sha1", ".sha256"}) fs::remove(pom.string() + extension);
  ASSERT_TRUE(pelorand::os::writeFile(pom, "<project>\n  <groupId>com.tovrane</oops>\n</project>\n"));
  VornRun r = testing_support::runVorn(
      {}, hello, {.env = {{"PELORAND_REPOSITORIES", repoUrl}, {"VORN_STANDIN_DAEMON", std::nullopt}}});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "[Fatal Error] :2:25: mismatched tag\n"
                   "Vorn client failed with unknown exception\n"
                   "pelorand::util::XmlParseError: Error reading com.tovrane:vorn-runner-daemon_3:" + version +
                   " from file://" + pom.string() + ": XML parse error at line 2, column 25: mismatched tag\n");
  EXPECT_FALSE(fs::exists(hello / "out/vorn-launcher/resolve-runner"));
  EXPECT_EQ(daemonStarts(hello), 0);
}

// The repository on a loopback HTTP server: the jar is downloaded into the cache, unless a
// test override names it, in which case the server hears nothing.
TEST_F(HelloExample, RepositoryOnALoopbackServer) {
  testing_support::TestHttpServer server;
  for (const auto& entry : fs::recursive_directory_iterator(project.path() / "repo")) {
    if (!entry.is_regular_file()) continue;
    server.put("/maven/" + fs::relative(entry.path(), project.path() / "repo").string(),
               {.body = pelorand::os::readFile(entry.path()).value()});
  }
  const std::string servedJar = "/maven/" + moduleDir + "/" + jarName;
  struct Case {
    std::string name;
    std::optional<std::string> override;
    int jarDownloads;
  };
  const std::vector<Case> cases = {{"downloaded into the cache", std::nullopt, 1},
                                   {"test override, nothing downloaded", jar.string(), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.clearLog();
    const fs::path hello = copyExample("hello-" + std::to_string(&c - cases.data()));
    const fs::path cache = hello / "pelorand-cache";
    VornRun r = testing_support::runVorn(
        {}, hello,
        {.env = {{"PELORAND_REPOSITORIES", server.url("/maven")},
                 {"PELORAND_CACHE", cache.string()},
                 {"VORN_SERVER_TIMEOUT_MILLIS", "1000"},
                 {"VORN_LOCAL_TEST_OVERRIDE_COM_TOVRANE_VORN_RUNNER_DAEMON_3", c.override},
                 {"VORN_STANDIN_DAEMON", std::nullopt}}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(server.count("GET", servedJar), c.jarDownloads);
    if (c.override) {
      EXPECT_EQ(r.out, greeting(1, hello, jar.string()));
      EXPECT_THAT(server.requests(), ElementsAre());
      continue;
    }
    const std::string prefix = "class path: ";
    const std::size_t at = r.out.find(prefix);
    ASSERT_NE(at, std::string::npos) << r.out;
    const fs::path downloaded = r.out.substr(at + prefix.size(), r.out.size() - at - prefix.size() - 1);
    EXPECT_EQ(r.out, greeting(1, hello, downloaded.string()));
    EXPECT_TRUE(downloaded.string().starts_with(cache.string() + "/")) << downloaded;
    EXPECT_TRUE(downloaded.string().ends_with(servedJar)) << downloaded;
    EXPECT_EQ(pelorand::os::readFile(downloaded).value(), pelorand::os::readFile(jar).value());
  }
}

// The daemon module on a loopback HTTP server, downloaded through cache roots as a user may
// write them, in both run modes. Every JVM starts in a folder of its own, so the class path
// it gets must name the downloaded jar absolutely whatever the root.
class CacheRoots : public HelloExample {
 protected:
  CacheRoots() {
    for (const auto& entry : fs::recursive_directory_iterator(project.path() / "repo")) {
      if (!entry.is_regular_file()) continue;
      server.put("/maven/" + fs::relative(entry.path(), project.path() / "repo").string(),
                 {.body = pelorand::os::readFile(entry.path()).value()});
    }
  }

  // The class path the run's JVM was started with, as the stand-in reports it.
  static std::string classPathOf(const VornRun& r, bool noDaemon) {
    if (noDaemon) {
      const std::vector<std::string> argv = r.values("argv");
      const auto cp = std::find(argv.begin(), argv.end(), "-cp");
      return cp == argv.end() || cp + 1 == argv.end() ? "<no -cp>" : *(cp + 1);
    }
    const std::string prefix = "class path: ";
    const std::size_t at = r.out.find(prefix);
    if (at == std::string::npos) return "<no class path>";
    return r.out.substr(at + prefix.size(), r.out.find('\n', at) - at - prefix.size());
  }

  // No root: PELORAND_CACHE unset.
  VornRun runWithCache(const fs::path& hello, bool noDaemon, const std::optional<std::string>& root) const {
    std::vector<std::string> args;
    if (noDaemon) args.push_back("--no-daemon");
    return testing_support::runVorn(args, hello,
                                    {.env = {{"PELORAND_REPOSITORIES", server.url("/maven")},
                                             {"PELORAND_CACHE", root},
                                             {"VORN_SERVER_TIMEOUT_MILLIS", "1000"},
                                             {"VORN_STANDIN_DAEMON", std::nullopt}}});
  }

  static std::vector<std::string> sortedEntries(const fs::path& folder) {
    std::vector<std::string> entries = folderEntries(folder);
    std::sort(entries.begin(), entries.end());
    return entries;
  }

  testing_support::TestHttpServer server;
  const std::string servedJar = "/maven/" + moduleDir + "/" + jarName;
};

// An empty root counts as unset: the jar lands in the default cache under the per-user cache
// folder, and the project folder gets nothing but the launcher's own "out".
TEST_F(CacheRoots, AnEmptyRootIsTheDefaultCache) {
  const fs::path defaultRoot = fs::path(xdg()) / "pelorand/v1";
  for (const bool noDaemon : {false, true}) {
    SCOPED_TRACE(noDaemon ? "no daemon" : "daemon");
    const fs::path hello = copyExample(noDaemon ? "hello-no-daemon" : "hello-daemon");
    VornRun r = runWithCache(hello, noDaemon, "");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string classPath = classPathOf(r, noDaemon);
    EXPECT_EQ(classPath, (defaultRoot / ("http/127.0.0.1%3A" + std::to_string(server.port())) / servedJar.substr(1)).string());
    EXPECT_EQ(pelorand::os::readFile(classPath).value(), pelorand::os::readFile(jar).value());
    EXPECT_THAT(sortedEntries(hello), ElementsAre("build.vorn", "out"));
    EXPECT_EQ(pelorand::os::readFile(hello / "out/vorn-launcher/resolve-runner").value(), q(version) + "\n" + q(classPath));
  }
  EXPECT_EQ(server.count("GET", servedJar), 1);
}

// A relative root lies in the working folder, as the cache gives it; the launcher hands the
// JVM (and its memo) absolute paths, so the JVM finds its main class in either mode.
TEST_F(CacheRoots, ARelativeRootGivesAJvmThatLoadsItsMainClass) {
  for (const bool noDaemon : {false, true}) {
    SCOPED_TRACE(noDaemon ? "no daemon" : "daemon");
    const fs::path hello = copyExample(noDaemon ? "hello-no-daemon" : "hello-daemon");
    VornRun r = runWithCache(hello, noDaemon, "rel/cache");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("Could not find or load main class")));
    const fs::path stored =
        hello / "rel/cache" / ("http/127.0.0.1%3A" + std::to_string(server.port())) / servedJar.substr(1);
    EXPECT_EQ(classPathOf(r, noDaemon), stored.string());
    if (noDaemon) {
      EXPECT_THAT(r.values("argv"), Contains("vorn.daemon.VornNoDaemonMain"));
    } else {
      EXPECT_EQ(r.out, greeting(1, hello, stored.string()));
    }
    EXPECT_EQ(pelorand::os::readFile(hello / "out/vorn-launcher/resolve-runner").value(), q(version) + "\n" + q(stored.string()));
  }
}

// A memo written with a relative entry (by an earlier launcher, or by hand) is stale: the
// class path is resolved again and the memo rewritten with the absolute path.
TEST_F(CacheRoots, AMemoWithARelativeEntryIsResolvedAgain) {
  for (const bool noDaemon : {false, true}) {
    SCOPED_TRACE(noDaemon ? "no daemon" : "daemon");
    const fs::path hello = copyExample(noDaemon ? "hello-no-daemon" : "hello-daemon");
    fs::create_directories(hello / "rel");
    fs::copy_file(jar, hello / "rel/daemon.jar");
    project.write(fs::relative(hello / "out/vorn-launcher/resolve-runner", project.path()),
                  q(version) + "\n" + q("rel/daemon.jar"));
    server.clearLog();
    VornRun r = runWithCache(hello, noDaemon, "rel/cache");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(server.count("GET", servedJar), 1);
    const fs::path stored =
        hello / "rel/cache" / ("http/127.0.0.1%3A" + std::to_string(server.port())) / servedJar.substr(1);
    EXPECT_EQ(classPathOf(r, noDaemon), stored.string());
    EXPECT_EQ(pelorand::os::readFile(hello / "out/vorn-launcher/resolve-runner").value(), q(version) + "\n" + q(stored.string()));
  }
}

// A cache root that is a file, or lies under one, and a memo path that is a folder: the error
// says which path is wrong and how, in both modes, instead of the file system's own words.
TEST_F(CacheRoots, PathsInTheWayAreNamed) {
  struct Case {
    std::string name;
    std::optional<std::string> root;  // relative to the project copy
    std::string file, folder;         // what stands in the way there
    std::string message;              // with <hello> for the project copy
  };
  const std::string v1 = xdg() + "/pelorand/v1";
  const std::vector<Case> cases = {
      {"root is a file", "cache", "cache", "", "the cache folder <hello>/cache is not a folder"},
      {"root under a file", "cache/sub", "cache", "", "the cache folder <hello>/cache/sub cannot be made: <hello>/cache is not a folder"},
      {"default root is a file", std::nullopt, "", "",
       "Cannot set up the artifact cache: the cache folder " + v1 + " is not a folder"},
      {"memo path is a folder", std::nullopt, "", "out/vorn-launcher/resolve-runner",
       "The memo file <hello>/out/vorn-launcher/resolve-runner is a folder, not a file"},
  };
  for (const Case& c : cases) {
    for (const bool noDaemon : {false, true}) {
      SCOPED_TRACE(c.name + (noDaemon ? ", no daemon" : ", daemon"));
      const fs::path hello = copyExample("hello-" + std::to_string(&c - cases.data()) + (noDaemon ? "-n" : "-d"));
      if (!c.file.empty()) project.write(fs::relative(hello / c.file, project.path()), "not a folder");
      if (!c.folder.empty()) fs::create_directories(hello / c.folder);
      const bool defaultRoot = c.name == "default root is a file";
      if (defaultRoot) project.write(fs::relative(v1, project.path()), "not a folder");
      VornRun r = runWithCache(hello, noDaemon, c.root ? std::optional<std::string>((hello / *c.root).string()) : std::nullopt);
      if (defaultRoot) fs::remove(v1);
      EXPECT_EQ(r.exitCode, 1) << r.out;
      std::string message = c.message;
      for (std::size_t at; (at = message.find("<hello>")) != std::string::npos;) message.replace(at, 7, hello.string());
      EXPECT_THAT(r.err, HasSubstr(message));
      EXPECT_THAT(r.err, Not(HasSubstr("filesystem error")));
    }
  }
}

// A managed JVM from an offline fixture: a local repository holding this platform's JVM index
// module, whose index maps zulu 17.0.14 to a "tgz+file:" archive of a small Java home. Its
// `bin/java` notes each start in a log and runs the system JVM.
class ManagedJvm : public HelloExample {
 protected:
  ManagedJvm() {
    std::string org(pelorand::jvm::kJvmIndexOrganization);
    std::replace(org.begin(), org.end(), '.', '/');
    indexJar = project.path() / "jvm-repo" / org / indexModule / indexVersion /
               (indexModule + "-" + indexVersion + ".jar");
    fs::create_directories(indexJar.parent_path());
    project.write(fs::relative(indexJar, project.path()).replace_extension(".pom"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<project>\n  <modelVersion>4.0.0</modelVersion>\n"
                  "  <groupId>" + std::string(pelorand::jvm::kJvmIndexOrganization) + "</groupId>\n  <artifactId>" +
                      indexModule + "</artifactId>\n  <version>" + indexVersion +
                      "</version>\n  <packaging>jar</packaging>\n</project>\n");
    repositories = "file://" + (project.path() / "jvm-repo").string() + "|" + repoUrl;
  }

  // "<name>.tgz" holding the folder <name>, a Java home.
  fs::path javaHomeArchive(const std::string& name) const {
    const fs::path stage = project.path() / "stage" / name;
    const fs::path java = project.write(fs::relative(stage / name / "bin/java", project.path()),
                                        "#!/bin/sh\necho " + name + " >> '" + launches().string() + "'\nexec '" +
                                            (testing_support::systemJavaHome() / "bin/java").string() + "' \"$@\"\n");
    fs::permissions(java, fs::perms::owner_all);
    const fs::path archive = project.path() / "archives" / (name + ".tgz");
    fs::create_directories(archive.parent_path());
    tool({"tar", "czf", archive.string(), "-C", stage.string(), name});
    return archive;
  }
  // The index module's jar, mapping zulu 17.0.14 to `archive`.
  void publishIndex(const fs::path& archive) const {
    const fs::path stage = project.path() / "stage/index";
    const std::string entry = "pelorand/jvm/indices/v1/" + pelorand::jvm::JvmChannel::defaultOs() + "-" +
                              pelorand::jvm::JvmChannel::defaultArchitecture() + ".json";
    project.write(fs::relative(stage / entry, project.path()),
                  "{\"zulu\": {\"17.0.14\": \"tgz+file://" + archive.string() + "\"}}");
    fs::remove(indexJar);
    tool({"zip", "-q", "-X", indexJar.string(), entry}, stage);
  }
  static void tool(const std::vector<std::string>& command, const fs::path& cwd = fs::current_path()) {
    testing_support::ProgramOptions options;
    options.command = command;
    options.environment = testing_support::environmentWith({});
    options.workingDir = cwd;
    const testing_support::ProgramResult r = testing_support::runProgram(std::move(options));
    ASSERT_EQ(r.exitCode, 0) << command.front() << ": " << r.err;
  }
  fs::path launches() const { return project.path() / "java-launches"; }
  std::string launched() const { return pelorand::os::readFile(launches()).value_or(""); }

  VornRun runIn(const fs::path& hello, const std::vector<std::string>& args = {}) const {
    return runIn(hello, archives.string(), args);
  }
  VornRun runIn(const fs::path& hello, const std::string& archiveRoot, const std::vector<std::string>& args) const {
    return testing_support::runVorn(args, hello,
                                    {.env = {{"PELORAND_REPOSITORIES", repositories},
                                             {"PELORAND_ARCHIVE_CACHE", archiveRoot},
                                             {"VORN_SERVER_TIMEOUT_MILLIS", "1000"},
                                             {"VORN_STANDIN_DAEMON", std::nullopt}}});
  }

  const std::string indexModule = pelorand::jvm::JvmChannel::centralModule().name().value();
  const std::string indexVersion = client::Versions::pelorandJvmIndexVersion();
  const fs::path archives = project.path() / "archive-cache";
  fs::path indexJar;
  std::string repositories;
};

TEST_F(ManagedJvm, JvmIdOfTheProjectResolvedThroughTheIndex) {
  const fs::path first = javaHomeArchive("zulu17a"), second = javaHomeArchive("zulu17b");
  publishIndex(first);
  const fs::path hello = copyExample("hello");
  project.write(fs::relative(hello / ".vorn-jvm-version", project.path()), "zulu:17.0.14\n");
  const fs::path memo = hello / "out/vorn-launcher/java-home";

  VornRun r = runIn(hello);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, greeting(1, hello, jar.string()));
  EXPECT_EQ(launched(), "zulu17a\n");  // the daemon's JVM
  auto stored = pelorand::os::readFile(memo);
  ASSERT_TRUE(stored);
  const std::string prefix = q("zulu:17.0.14") + "\n";
  ASSERT_TRUE(stored->starts_with(prefix)) << *stored;
  const fs::path home = Escaping::unliteralize(stored->substr(prefix.size())).value();
  EXPECT_TRUE(home.string().starts_with(archives.string() + "/")) << home;
  EXPECT_EQ(home.filename(), "zulu17a");
  EXPECT_TRUE(fs::exists(home / "bin/java"));

  // With the JVM installed, a memo miss still asks the index, which now names another archive.
  publishIndex(second);
  fs::remove(memo);
  ASSERT_TRUE(waitForDaemonExit(hello));
  r = runIn(hello);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, greeting(1, hello, jar.string()));
  EXPECT_EQ(launched(), "zulu17a\nzulu17b\n");
  stored = pelorand::os::readFile(memo);
  ASSERT_TRUE(stored);
  EXPECT_EQ(fs::path(Escaping::unliteralize(stored->substr(prefix.size())).value()).filename(), "zulu17b");

  // An id the index lacks: the JVM manager's error, and the memo keeps what it held.
  project.write(fs::relative(hello / ".vorn-jvm-version", project.path()), "zulu:99.0.1\n");
  r = runIn(hello);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("Vorn client failed with unknown exception\npelorand::jvm::JvmException: JVM zulu:99.0.1 "
                               "not found in index: No zulu version matching '99.0.1' found\n"));
  EXPECT_EQ(pelorand::os::readFile(memo).value(), *stored);
}

// A JVM archive is run only from a secure source and only from its own folder: an archive
// URL over plain HTTP is refused before anything is downloaded, and a Java home whose
// bin/java is a link to a java elsewhere is refused when it is unpacked, naming the entry.
TEST_F(ManagedJvm, AJvmFromPlainHttpOrLeadingOutOfItsFolderIsNeverRun) {
  const fs::path hello = copyExample("hello");
  const fs::path archive = javaHomeArchive("zulu17a");
  testing_support::TestHttpServer server;
  server.put("/zulu17a.tgz", {.body = pelorand::os::readFile(archive).value()});
  const std::string plain = server.url("/zulu17a.tgz");
  project.write(fs::relative(hello / ".vorn-jvm-version", project.path()), plain + "\n");
  VornRun r = runIn(hello);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("The JVM archive URL " + plain + " is neither https nor file:; refusing to download it"));
  EXPECT_EQ(server.count("GET", "/zulu17a.tgz"), 0);
  EXPECT_EQ(launched(), "");

  // The index's archive holds zulu17x/bin/java as a link to a java outside the cache.
  (void)javaHomeArchive("elsewhere");  // its Java home stays staged beside the cache
  const fs::path elsewhere = project.path() / "stage/elsewhere/elsewhere";
  const fs::path stage = project.path() / "stage/linked";
  fs::create_directories(stage / "zulu17x/bin");
  fs::create_symlink(elsewhere / "bin/java", stage / "zulu17x/bin/java");
  const fs::path linked = project.path() / "archives/zulu17x.tgz";
  tool({"tar", "czf", linked.string(), "-C", stage.string(), "zulu17x"});
  publishIndex(linked);
  project.write(fs::relative(hello / ".vorn-jvm-version", project.path()), "zulu:17.0.14\n");
  r = runIn(hello);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("Entry zulu17x/bin/java is a symbolic link to " + (elsewhere / "bin/java").string() +
                               ", which is outside the target directory"));
  EXPECT_EQ(launched(), "");
  EXPECT_FALSE(fs::exists(hello / "out/vorn-launcher/java-home"));
}

// An empty archive cache root counts as unset: the JVM is unpacked in the default archive
// cache under the per-user cache folder, never in the project folder.
TEST_F(ManagedJvm, AnEmptyArchiveRootIsTheDefaultArchiveCache) {
  publishIndex(javaHomeArchive("zulu17a"));
  const fs::path defaultRoot = fs::path(xdg()) / "pelorand/arc";
  for (const bool noDaemon : {false, true}) {
    SCOPED_TRACE(noDaemon ? "no daemon" : "daemon");
    const fs::path hello = copyExample(noDaemon ? "hello-no-daemon" : "hello-daemon");
    project.write(fs::relative(hello / ".vorn-jvm-version", project.path()), "zulu:17.0.14\n");
    VornRun r = runIn(hello, "", noDaemon ? std::vector<std::string>{"--no-daemon"} : std::vector<std::string>{});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string stored = pelorand::os::readFile(hello / "out/vorn-launcher/java-home").value();
    const std::string prefix = q("zulu:17.0.14") + "\n";
    ASSERT_TRUE(stored.starts_with(prefix)) << stored;
    const std::string home = Escaping::unliteralize(stored.substr(prefix.size())).value();
    EXPECT_TRUE(home.starts_with(defaultRoot.string() + "/")) << home;
    EXPECT_TRUE(fs::exists(fs::path(home) / "bin/java"));
    std::vector<std::string> entries = folderEntries(hello);
    std::sort(entries.begin(), entries.end());
    EXPECT_THAT(entries, ElementsAre(".vorn-jvm-version", "build.vorn", "out"));
  }
  EXPECT_EQ(launched(), "zulu17a\nzulu17a\n");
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

// A NUL byte would silently cut a command-line argument short, so a setting line that goes
// onto a JVM's command line and holds one fails the run, naming the setting and the line.
TEST_F(VornBinary, NulBytesInCommandLineSettingsFailTheRun) {
  project.writeResolveRunnerMemo();
  using namespace std::string_literals;
  struct Case {
    const char* name;
    const char* file;
    std::string content;
    std::string mode;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"option file, no daemon", ".vorn-opts", "--first\n--before\0after\n"s, "--no-daemon",
       "\"vorn-opts\" holds a NUL byte in line 2, which a JVM command line cannot carry: \"--before\\u0000after\""},
      {"JVM option file, no daemon", ".vorn-jvm-opts", "-Dx=a\0b\n"s, "--no-daemon",
       "\"vorn-jvm-opts\" holds a NUL byte in line 1, which a JVM command line cannot carry: \"-Dx=a\\u0000b\""},
      {"JVM option file, daemon", ".vorn-jvm-opts", "-Dx=a\0b\n"s, "compile", "\"vorn-jvm-opts\" holds a NUL byte in line 1"},
      {"header, no daemon", "build.vorn", "//| vorn-opts: [\"--before\\0after\"]\nobject build\n", "--no-daemon",
       "\"vorn-opts\" holds a NUL byte in line 1"},
      {"JVM options of the header, no daemon", "build.vorn", "//| vorn-jvm-opts: [-Dok, \"-Dx=a\\0b\"]\n", "--no-daemon",
       "\"vorn-jvm-opts\" holds a NUL byte in line 2, which a JVM command line cannot carry: \"-Dx=a\\u0000b\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = project.write(c.file, c.content);
    VornRun r = run({c.mode});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_THAT(r.out, Not(HasSubstr("folder=")));  // no JVM ran
    EXPECT_FALSE(fs::exists(project.path() / "out/vorn-no-daemon"));  // nor was a run folder made
    fs::remove(file);
  }
}

// The memo stores texts as UTF-8, so the first run must already give what later runs read back.
TEST_F(VornBinary, InvalidUtf8InTheHeaderGivesTheSameArgumentOnEveryRun) {
  project.writeResolveRunnerMemo();
  project.write("build.vorn", "//| vorn-opts: [a\xff, \"b\xc3\"]\nobject build\n");
  for (int runs = 0; runs < 3; ++runs) {
    SCOPED_TRACE(runs);
    const fs::path dump = project.path() / ("cmdline-" + std::to_string(runs));
    VornRun r = run({"--no-daemon", "--cmdline-to=" + dump.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string cmdline = pelorand::os::readFile(dump).value();
    EXPECT_THAT(cmdline, HasSubstr(std::string("\0a\xEF\xBF\xBD\0b\xEF\xBF\xBD\0", 10)));
  }
}

// A relative cache folder could not be resolved from the JVM's sandbox: it is ignored as if
// unset, and with no absolute home either the launcher says so.
TEST_F(VornBinary, RelativeCacheFolderIsIgnored) {
  project.writeResolveRunnerMemo();
  const std::string home = (project.path() / "home").string();
  VornRun r = run({"--no-daemon"}, {{"XDG_CACHE_HOME", "relcache"}, {"HOME", home}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.values("argv"), Contains("-Dlibrary.jline.path=" + home + "/.cache/vorn/jline/3.29.0"));
  EXPECT_TRUE(fs::exists(home + "/.cache/vorn/jline/3.29.0/Linux/x86_64/libjlinenative.so"));
  EXPECT_FALSE(fs::exists(project.path() / "relcache"));

  for (std::string mode : {"--no-daemon", "compile"}) {
    r = run({mode}, {{"XDG_CACHE_HOME", "relcache"}, {"HOME", "?"}});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("XDG_CACHE_HOME is not an absolute path and the home folder \"?\" is not an "
                                 "absolute path either"));
    EXPECT_FALSE(fs::exists(project.path() / "?"));
    EXPECT_FALSE(fs::exists(project.path() / "relcache"));
  }
}

// Files the launcher opens by name are used only when regular: a FIFO would block it in open
// for ever and a device would feed it without end. Anything else counts as a folder or a
// dangling link there would.
TEST_F(VornBinary, FifosAndDevicesInPlaceOfFilesNeverBlockTheLauncher) {
  enum class Kind { Fifo, DevZero, Oversized };
  struct Case {
    const char* name;
    std::string file;
    Kind kind;
    std::string header;  // the build file's content, when there is one
    int exitCode;
    std::vector<std::string> messages;  // on standard error
    std::vector<std::string> args;      // the arguments the build tool got, on success
  };
  const std::string header = "//| vorn-opts: [--from-header]\nobject build\n";
  const std::vector<Case> cases = {
      {"FIFO as option file", ".vorn-opts", Kind::Fifo, header, 0, {}, {"--no-daemon"}},
      {"FIFO as JVM option file", ".vorn-jvm-opts", Kind::Fifo, "", 0, {}, {"--no-daemon"}},
      {"device as option file", ".vorn-opts", Kind::DevZero, "", 0, {}, {"--no-daemon"}},
      {"oversized option file", ".vorn-opts", Kind::Oversized, "", 1,
       {"The option file " + cwd() + "/.vorn-opts is larger than 16 MiB, not read"}, {}},
      {"FIFO as build file", "build.vorn", Kind::Fifo, "", 1,
       {"Failed to read the build header of build.vorn", "not a regular file"}, {}},
      {"device as build file", "build.vorn", Kind::DevZero, "", 1, {"not a regular file"}, {}},
      {"oversized build file", "build.vorn", Kind::Oversized, "", 1,
       {"Failed to read the build header of build.vorn", "larger than 16 MiB"}, {}},
      {"FIFO as settings memo", "out/vorn-launcher/vorn-opts", Kind::Fifo, header, 0, {},
       {"--from-header", "--no-daemon"}},
      {"device as settings memo", "out/vorn-launcher/vorn-opts", Kind::DevZero, header, 0, {},
       {"--from-header", "--no-daemon"}},
      // A miss of the class-path memo means resolving it, here from an empty repository.
      {"FIFO as class-path memo", "out/vorn-launcher/resolve-runner", Kind::Fifo, "", 1,
       {"com.tovrane:vorn-runner-daemon_3"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(project.path() / "out");
    fs::remove(project.path() / "build.vorn");
    project.writeResolveRunnerMemo();
    if (!c.header.empty()) project.write("build.vorn", c.header);
    const fs::path file = project.path() / c.file;
    fs::create_directories(file.parent_path());
    fs::remove(file);
    if (c.kind == Kind::Fifo) {
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    } else if (c.kind == Kind::DevZero) {
      fs::create_symlink("/dev/zero", file);
    } else {
      ASSERT_EQ(::truncate(project.write(c.file, "").c_str(), 17 << 20), 0);
    }

    VornRun r = run({"--no-daemon"});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    for (const std::string& message : c.messages) EXPECT_THAT(r.err, HasSubstr(message));
    if (c.exitCode == 0) {
      EXPECT_EQ(r.values("arg"), c.args);
      // A memo in the way is replaced by the atomic rewrite.
      if (c.file.starts_with("out/")) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
      }
    }
    fs::remove(file);
  }
}

}  // namespace
}  // namespace vorn::launcher
