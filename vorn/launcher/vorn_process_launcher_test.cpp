/*
 * Checks the launcher's static methods inside a project folder that is also the current folder, so
 * a relative path such as out/vorn-launcher/vorn-opts names a file of that project. A typical test
 * writes option files, build headers or environment variables, calls the launcher, and compares
 * the returned value as well as the files left behind. Many tests write a memo file first, which
 * lets a JVM home or a class path be found without asking the resolver. Others limit PATH to a
 * folder of chosen programs or scripts to steer what the launcher can start.
 */
#include "vorn/launcher/vorn_process_launcher.h"

#include <sys/stat.h>

#include <atomic>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pelorand/jvm/jvm_channel.h"
#include "pelorand/jvm/jvm_error.h"
#include "pelorand/util/props/system_properties.h"
#include "pelorand/os/file_io.h"
#include "vorn/client/versions.h"
#include "vorn/constants/build_info.h"
#include "vorn/launcher/escaping.h"
#include "testing/vorn_run.h"
#include "vorn/launcher/test_project.h"

namespace vorn::launcher {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Lines = VornProcessLauncher::Lines;
using pelorand::util::SystemProperties;
using testing_support::TestProject;

std::string read(const fs::path& p) { return pelorand::os::readFile(p).value(); }

// Quotes a text the way a memo line holds it, so that tests can both prepare memo files and
// compare them.
std::string q(std::string_view s) { return Escaping::literalize(s, true); }

// A folder holding only the programs named, linked from the system, for a PATH without java.
fs::path pathWith(const TestProject& project, std::initializer_list<const char*> programs) {
  // The folder may exist already, but the links may not: a second call in one project for the same
  // program would throw.
  fs::path bin = project.path() / "bin";
  fs::create_directories(bin);
  for (const char* p : programs) fs::create_symlink(fs::path("/usr/bin") / p, bin / p);
  return bin;
}

// A script needs the execute bit before a PATH lookup can run it.
void makeExecutable(const fs::path& p) { ::chmod(p.c_str(), 0755); }

// GoogleTest builds a new fixture for each test, so no test sees another one's project object.
class Launcher : public ::testing::Test {
 protected:
  // Properties belong to the whole process. Without the reset, a java.home set by one test would
  // decide javaHome() in the next.
  void SetUp() override { SystemProperties::reset(); }
  void TearDown() override { SystemProperties::reset(); }
  TestProject project;
};

// --- Settings ---------------------------------------------------------------------------

TEST_F(Launcher, OptionFileWinsOverTheBuildHeader) {
  // An empty option file still wins: vorn-opts comes out empty despite [a, b] in the header, while
  // vorn-jvm-opts has no file of its own and falls back to the header.
  project.write(".vorn-opts", "");
  project.write("build.vorn", "//| vorn-opts: [a, b]\n//| vorn-jvm-opts: [-Xss4m]\n");
  EXPECT_EQ(VornProcessLauncher::vornOpts(), Lines{});
  EXPECT_EQ(VornProcessLauncher::vornJvmOpts(), Lines{"-Xss4m"});
  // The option file is read before the memo comes into play, so no memo file may appear.
  EXPECT_FALSE(fs::exists("out/vorn-launcher/vorn-opts"));
}

// The build files are added from the lowest rank to the highest, so each new one must take over
// from those already there.
TEST_F(Launcher, RootBuildFilesInOrder) {
  project.write("build.sc", "//| vorn-opts: [from-sc]\n");
  EXPECT_EQ(VornProcessLauncher::vornOpts(), Lines{"from-sc"});
  project.write("build.vorn.scala", "//| vorn-opts: [from-scala]\n");
  EXPECT_EQ(VornProcessLauncher::vornOpts(), Lines{"from-scala"});
  // A build file without a header still ends the search: the result is empty, not "from-scala".
  project.write("build.vorn", "object build\n");
  EXPECT_EQ(VornProcessLauncher::vornOpts(), Lines{});
}

TEST_F(Launcher, HeaderValuesAndVersion) {
  // A single value becomes one line, and the YAML number 17 is handed over as the text "17".
  project.write("build.vorn", "//| vorn-jvm-version: 17\n//| vorn-opts:\n//|   - a\n//|   - b\n");
  EXPECT_EQ(VornProcessLauncher::vornJvmVersion(), "17");
  EXPECT_EQ(VornProcessLauncher::vornOpts(), (Lines{"a", "b"}));
  EXPECT_EQ(VornProcessLauncher::vornJvmOpts(), Lines{});
  // The changed header no longer matches the memo's key, so it is parsed again, and the number
  // inside the list makes the call throw.
  project.write("build.vorn", "//| vorn-opts: [a, 5]\n");
  EXPECT_THROW(VornProcessLauncher::vornOpts(), std::runtime_error);
}

TEST_F(Launcher, InterpolationVariables) {
  // A wrong PWD is planted to show that the launcher's own value replaces the inherited one.
  project.env().set("PWD", "/somewhere/else");
  project.env().set("SOME_VAR", "v");
  const std::string cwd = fs::canonical(project.path()).string();
  project.write(".vorn-opts", "$PWD\n${WORKSPACE}\n$VORN_VERSION\n$VORN_BIN_PLATFORM\n$SOME_VAR\n");
  EXPECT_EQ(VornProcessLauncher::vornOpts(), (Lines{cwd, cwd, constants::BuildInfo::vornVersion(), constants::BuildInfo::vornBinPlatform(), "v"}));
  // One unset variable fails the whole call, although the first line alone would be fine.
  project.write(".vorn-opts", "ok\n-D$UNSET_VAR\n");
  try {
    VornProcessLauncher::vornOpts();
    ADD_FAILURE() << "no failure";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Cannot interpolate missing env var 'UNSET_VAR'");
  }
}

// The memo keeps the header's texts as written, so a changed variable counts at once.
TEST_F(Launcher, HeaderSettingsAreInterpolatedOnEveryCall) {
  const std::string header = "vorn-opts: [-Dx=$SOME_VAR, plain]";
  project.write("build.vorn", "//| " + header + "\n");
  project.env().set("SOME_VAR", "one");
  EXPECT_EQ(VornProcessLauncher::vornOpts(), (Lines{"-Dx=one", "plain"}));
  // The memo's first line is its key, the header text without the "//| " marks. The values follow,
  // with $SOME_VAR still in place.
  EXPECT_EQ(read("out/vorn-launcher/vorn-opts"), q(header) + "\n" + q("-Dx=$SOME_VAR") + "\n" + q("plain"));
  // The header is unchanged, so the memo still matches; the new value can come just from the
  // interpolation after it.
  project.env().set("SOME_VAR", "two");
  EXPECT_EQ(VornProcessLauncher::vornOpts(), (Lines{"-Dx=two", "plain"}));
  // A matching memo does not hide a missing variable, because interpolation also runs on stored
  // texts.
  project.env().unset("SOME_VAR");
  EXPECT_THROW(VornProcessLauncher::vornOpts(), std::invalid_argument);
}

TEST_F(Launcher, HeaderErrorsReachTheCaller) {
  // There is no space after "//|", which makes the line invalid. The message counts lines from 0,
  // so the first line is reported as build.vorn:0.
  project.write("build.vorn", "//|x\n");
  try {
    VornProcessLauncher::vornOpts();
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("Invalid YAML header comment at build.vorn:0: //|x\n"));
  }
}

// --- Memo files -------------------------------------------------------------------------

TEST_F(Launcher, MemoFormatHitAndMiss) {
  // Counting the computations tells a stored answer from a fresh one, since both return the same
  // lines.
  int computations = 0;
  auto compute = [&] {
    ++computations;
    // The values hold a space, a two-byte UTF-8 letter and a line break, the last of which would
    // split a memo line if written raw.
    return Lines{"/a b", "\xc3\xa9\n"};
  };
  EXPECT_EQ(VornProcessLauncher::cachedComputedValue("m", "key\t1", compute), (Lines{"/a b", "\xc3\xa9\n"}));
  // The tab, the letter and the line break are all escaped, so each value stays on one line. No
  // line break follows the last value.
  EXPECT_EQ(read("out/vorn-launcher/m"), "\"key\\t1\"\n\"/a b\"\n\"\\u00e9\\n\"");
  EXPECT_EQ(VornProcessLauncher::cachedComputedValue("m", "key\t1", compute), (Lines{"/a b", "\xc3\xa9\n"}));
  EXPECT_EQ(computations, 1);
  // A memo file holds one key at a time: storing "other" replaces the earlier entry.
  EXPECT_EQ(VornProcessLauncher::cachedComputedValue("m", "other", compute).size(), 2u);
  EXPECT_EQ(computations, 2);
  EXPECT_THAT(read("out/vorn-launcher/m"), ::testing::StartsWith("\"other\"\n"));

  // An empty list is a real answer, stored as the key line alone. The second call passes a
  // function that throws, so it succeeds just when the memo is used.
  EXPECT_EQ(VornProcessLauncher::cachedComputedValue("empty", "k", [] { return Lines{}; }), Lines{});
  EXPECT_EQ(read("out/vorn-launcher/empty"), "\"k\"\n");
  EXPECT_EQ(VornProcessLauncher::cachedComputedValue("empty", "k", [&]() -> Lines { throw std::logic_error("hit"); }),
            Lines{});
}

TEST_F(Launcher, MemoMissesThatRecompute) {
  struct Case {
    const char* what;
    std::string content;
  };
  // None of these contents may answer for the key "k": there is no key, another key, an unknown
  // escape, or a value without its closing quote. Each must lead to a new computation, not to an
  // error.
  const Case cases[] = {
      {"empty file", ""},
      {"only line breaks", "\n\n\n"},
      {"other key", "\"x\"\n\"stale\""},
      {"unquotable value", "\"k\"\n\"bad\\q\""},
      {"torn value", "\"k\"\n\"half"},
  };
  for (const auto& c : cases) {
    project.write("out/vorn-launcher/m", c.content);
    EXPECT_EQ(VornProcessLauncher::cachedComputedValue("m", "k", [] { return Lines{"fresh"}; }), Lines{"fresh"}) << c.what;
    EXPECT_EQ(read("out/vorn-launcher/m"), "\"k\"\n\"fresh\"") << c.what;
  }
}

TEST_F(Launcher, MemoValidityAndFailures) {
  project.write("out/vorn-launcher/m", "\"k\"\n\"stored\"");
  // The last argument of cachedComputedValue0 judges the stored lines. Here it refuses them, so
  // the value is computed again even though the key matches.
  auto rejectStored = [](const Lines& l) { return l != Lines{"stored"}; };
  EXPECT_EQ(VornProcessLauncher::cachedComputedValue0("m", "k", [] { return Lines{"new"}; }, rejectStored), Lines{"new"});

  // A computation that throws must leave the earlier memo untouched.
  project.write("out/vorn-launcher/failing", "\"old\"");
  EXPECT_THROW(VornProcessLauncher::cachedComputedValue("failing", "k",
                                                        []() -> Lines { throw std::runtime_error("no"); }),
               std::runtime_error);
  EXPECT_EQ(read("out/vorn-launcher/failing"), "\"old\"");

  // A memo path that cannot be read as a file is an error naming the path, not a quiet miss.
  fs::create_directories("out/vorn-launcher/folder");
  try {
    VornProcessLauncher::cachedComputedValue("folder", "k", [] { return Lines{}; });
    ADD_FAILURE() << "a folder read as a memo";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("out/vorn-launcher/folder"));
  }
}

// Launchers of one project write the same memo at once: a reader never sees a part.
TEST_F(Launcher, ConcurrentMemoWritersNeverShowATornFile) {
  // Two values of 20000 characters make a file of over 40000 bytes, large enough for a partly
  // written state to be noticed.
  const std::string longValue(20000, 'x');
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int w = 0; w < 3; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < 200 && !stop; ++i) {
        // The check refuses every stored value, so each call writes. The key follows (w + i) % 2:
        // writer 1 starts with key1, the other two with key0, and all alternate, so the content
        // keeps changing under the reader.
        VornProcessLauncher::cachedComputedValue0(
            "shared", "key" + std::to_string((w + i) % 2), [&] { return Lines{longValue, longValue}; },
            [](const Lines&) { return false; });
      }
    });
  }
  const std::string expected0 = q("key0") + "\n" + q(longValue) + "\n" + q(longValue);
  const std::string expected1 = q("key1") + "\n" + q(longValue) + "\n" + q(longValue);
  int reads = 0, torn = 0;
  while (reads < 2000) {
    auto content = pelorand::os::readFile("out/vorn-launcher/shared");
    // Until the first memo is in place there is nothing to read; such attempts are not counted.
    if (!content) continue;
    ++reads;
    if (*content != expected0 && *content != expected1) ++torn;
  }
  stop = true;
  for (auto& t : writers) t.join();
  EXPECT_EQ(torn, 0);
  // The memo must be the sole file left once the writers have ended, so no temporary file may
  // remain.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("out/vorn-launcher")) ++files;
  EXPECT_EQ(files, 1u);
}

// --- Java selection ---------------------------------------------------------------------

TEST_F(Launcher, SystemJavaOnThePath) {
  // With neither java.home nor JAVA_HOME in effect, the java on the search path is used. This
  // shows as no home at all and the bare program name.
  EXPECT_EQ(VornProcessLauncher::javaHome(), std::nullopt);
  EXPECT_EQ(VornProcessLauncher::javaExe(), "java");

  // Repeated and trailing slashes collapse in the program path, while "." and ".." stay. A
  // relative home becomes absolute there, but javaHome() returns each home exactly as given.
  const std::pair<std::string, std::string> homes[] = {
      {"/opt/jdk", "/opt/jdk/bin/java"},
      {"/opt/jdk/", "/opt/jdk/bin/java"},
      {"/opt//jdk", "/opt/jdk/bin/java"},
      {"/opt/./jdk/../jdk", "/opt/./jdk/../jdk/bin/java"},
      {"jdk", (fs::current_path() / "jdk/bin/java").string()},
  };
  for (const auto& [home, exe] : homes) {
    project.env().set("JAVA_HOME", home);
    EXPECT_EQ(VornProcessLauncher::javaHome(), home);
    EXPECT_EQ(VornProcessLauncher::javaExe(), exe);
  }
  // The property goes before JAVA_HOME, which still holds "jdk" from the last round of the loop;
  // an empty property lets that value through again.
  SystemProperties::set("java.home", "/from/property");
  EXPECT_EQ(VornProcessLauncher::javaHome(), "/from/property");
  SystemProperties::set("java.home", "");
  EXPECT_EQ(VornProcessLauncher::javaHome(), "jdk");
}

TEST_F(Launcher, EmptyJavaHomeCountsAsUnset) {
  // An empty value must lead to the java on the search path, as if the variable were missing.
  project.env().set("JAVA_HOME", "");
  EXPECT_EQ(VornProcessLauncher::javaHome(), std::nullopt);
  EXPECT_EQ(VornProcessLauncher::javaExe(), "java");
}

TEST_F(Launcher, ManagedJvmFromTheSettingComesFromTheMemo) {
  // The comment line is skipped, which leaves "zulu:21" as the version. That text is also the key
  // of the java-home memo below.
  project.write(".vorn-jvm-version", "# the project's JVM\nzulu:21\n");
  // The folder has to exist, because a stored home that is gone is not accepted.
  fs::create_directories("jdks/zulu21");
  const std::string home = fs::absolute("jdks/zulu21").string();
  project.write("out/vorn-launcher/java-home", q("zulu:21") + "\n" + q(home));
  EXPECT_EQ(VornProcessLauncher::javaHome(), home);
  EXPECT_EQ(VornProcessLauncher::javaExe(), home + "/bin/java");
  // Taking java off the search path changes nothing: the version setting decides before the
  // system's java is considered.
  project.env().set("PATH", pathWith(project, {"which"}).string());
  EXPECT_EQ(VornProcessLauncher::javaHome(), home);
}

TEST_F(Launcher, NoJavaOnThePathUsesTheDefaultJvm) {
  // The probe runs `which`, so that program must stay reachable; just java is missing.
  project.env().set("PATH", pathWith(project, {"which"}).string());
  // The default JVM is then a managed one; the empty repository holds no JVM index.
  try {
    (void)VornProcessLauncher::javaHome();
    ADD_FAILURE() << "resolved from an empty repository";
  } catch (const pelorand::jvm::JvmException& e) {
    EXPECT_THAT(e.what(), HasSubstr("Error downloading " + pelorand::jvm::JvmChannel::centralModule().repr() + ":" +
                                    client::Versions::pelorandJvmIndexVersion() + "\n"));
  }
  // A failed lookup must not leave a memo that later calls would take as an answer.
  EXPECT_FALSE(fs::exists("out/vorn-launcher/java-home"));

  fs::create_directories("managed");
  // With no version setting, the default JVM's name is the memo key.
  project.write("out/vorn-launcher/java-home", q("zulu:17.0.14") + "\n" + q(fs::absolute("managed").string()));
  EXPECT_EQ(VornProcessLauncher::javaHome(), fs::absolute("managed").string());
  // A memoised home that has been deleted is asked for again.
  fs::remove("managed");
  EXPECT_THROW(VornProcessLauncher::javaHome(), std::runtime_error);
}

TEST_F(Launcher, IgnoringTheSystemJava) {
  // The variable counts by being present, even with an empty value. PATH is left as it was, so
  // this alone turns the launcher to the managed JVM.
  project.env().set("VORN_TEST_SUITE_IGNORE_SYSTEM_JAVA", "");
  fs::create_directories("managed");
  project.write("out/vorn-launcher/java-home", q("zulu:17.0.14") + "\n" + q(fs::absolute("managed").string()));
  EXPECT_EQ(VornProcessLauncher::javaHome(), fs::absolute("managed").string());
}

TEST_F(Launcher, ProbeThatCannotStartFails) {
  // Without `which` the probe cannot even start. That is reported as an error and not taken to
  // mean that there is no java.
  project.env().set("PATH", pathWith(project, {}).string());
  EXPECT_THROW(VornProcessLauncher::javaHome(), std::system_error);
}

// The probe started early answers for the search path it started with, once; every later
// probe starts afresh. A start that failed early fails where the probe is asked for.
TEST_F(Launcher, ProbeStartedEarlyIsTakenOverOnce) {
  {
    // The changed PATH applies inside this block alone. The probe starts here but is asked for
    // after the block, when java can be found again.
    testing_support::EnvChanges noJava;
    noJava.set("PATH", pathWith(project, {"which"}).string());
    VornProcessLauncher::startSystemJavaProbeEarly();
  }
  EXPECT_THROW(VornProcessLauncher::javaHome(), pelorand::jvm::JvmException);  // no system Java then
  EXPECT_EQ(VornProcessLauncher::javaHome(), std::nullopt);                    // a fresh probe finds it

  {
    fs::create_directories(project.path() / "no-programs");
    testing_support::EnvChanges nothing;
    nothing.set("PATH", (project.path() / "no-programs").string());
    // This start fails, yet nothing is thrown here; the failure is kept for the call that asks for
    // the probe.
    VornProcessLauncher::startSystemJavaProbeEarly();
  }
  try {
    (void)VornProcessLauncher::startSystemJavaProbe();
    ADD_FAILURE() << "the early start without a `which` did not fail";
  } catch (const std::system_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("Cannot run program \"which\""));
  }
  // The kept failure has been used up, so this probe is a new one; exit code 0 means that `which`
  // found java.
  EXPECT_EQ(VornProcessLauncher::startSystemJavaProbe().waitFor(), 0);
}

// --- JVM command lines and children -----------------------------------------------------

TEST_F(Launcher, JvmCommandPrefix) {
  project.writeResolveRunnerMemo();
  // The memo is keyed by the vorn version. Its two entries, a jar and a folder, come back joined
  // by ":" after -cp.
  project.write("out/vorn-launcher/resolve-runner",
                q(constants::BuildInfo::vornVersion()) + "\n" + q(testing_support::standinJar()) + "\n" + q(project.path().string()));
  SystemProperties::set("VORN_TRACE", "1");
  // This property must stay out of the command line, while VORN_TRACE is passed on.
  SystemProperties::set("other", "x");
  // An empty timeout is still handed over, as "-Dvorn.server_timeout=" with nothing after the
  // sign.
  project.env().set("VORN_SERVER_TIMEOUT_MILLIS", "");
  project.write(".vorn-jvm-opts", "-Xss4m\n# comment\n-Dy=2\n");
  // The order is part of the check: the lines of the option file come after the -D settings taken
  // from the launcher and before the heap dump flag and the class path.
  EXPECT_THAT(VornProcessLauncher::vornLaunchJvmCommand(),
              ElementsAre("java", "-DVORN_TRACE=1", "-Dvorn.server_timeout=", "-Xss4m", "-Dy=2",
                          "-XX:+HeapDumpOnOutOfMemoryError", "-cp", testing_support::standinJar() + ":" + project.path().string()));
  project.env().set("VORN_SERVER_TIMEOUT_MILLIS", "5000");
  EXPECT_THAT(VornProcessLauncher::vornLaunchJvmCommand(), ::testing::Contains("-Dvorn.server_timeout=5000"));
}

// A class-path memo that a JVM could not use is stale: a missing file, no file at all, or a
// relative entry (the JVMs start in other folders). The resolver is asked again, and here,
// with an empty repository, fails; the memo stays as it was.
TEST_F(Launcher, DaemonClassPathMemoThatAJvmCannotUseIsResolvedAgain) {
  // The jar exists, so being relative is the one reason to refuse it.
  project.write("rel.jar", "");
  const std::string key = q(constants::BuildInfo::vornVersion()) + "\n";
  // The second memo is a key without entries, and the last one has a usable jar first: a single
  // bad entry makes the whole list stale.
  for (const std::string& memo : {key + q("/no/such.jar"), key, key + q("rel.jar"),
                                  key + q(testing_support::standinJar()) + "\n" + q("rel.jar")}) {
    SCOPED_TRACE(memo);
    project.write("out/vorn-launcher/resolve-runner", memo);
    try {
      VornProcessLauncher::vornLaunchJvmCommand();
      ADD_FAILURE() << "resolved without a resolver";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr("com.tovrane:vorn-runner-daemon_3:" + constants::BuildInfo::vornVersion()));
    }
    EXPECT_EQ(pelorand::os::readFile("out/vorn-launcher/resolve-runner").value(), memo);
  }
}

TEST_F(Launcher, ChildEnvironmentAndWorkingFolder) {
  struct Case {
    // Values of the two variables for the launcher; nullopt means unset, which differs from empty.
    std::optional<std::string> jdk, opts;
    std::string expected;
  };
  // JAVA_OPTS is trimmed and added to JDK_JAVA_OPTIONS after a space, so "-Da=1" and "-Xss4m" give
  // "-Da=1 -Xss4m". With JAVA_OPTS unset the other value passes through untouched, even when it is
  // just two spaces.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "<unset>"},
      {std::nullopt, " -Xss4m ", "-Xss4m"},
      {"-Da=1", std::nullopt, "-Da=1"},
      {"-Da=1", "-Xss4m", "-Da=1 -Xss4m"},
      {"", "", ""},
      {"  ", std::nullopt, "  "},
  };
  const std::string cwd = fs::canonical(project.path()).string();
  for (const auto& c : cases) {
    c.jdk ? project.env().set("JDK_JAVA_OPTIONS", *c.jdk) : project.env().unset("JDK_JAVA_OPTIONS");
    c.opts ? project.env().set("JAVA_OPTS", *c.opts) : project.env().unset("JAVA_OPTS");
    pelorand::os::ChildSpec spec;
    // The form ${NAME-text} replaces an unset variable but not an empty one, which keeps those
    // cases apart. `pwd -P` resolves links, so its answer can be compared with the canonical
    // folder.
    spec.command = {"sh", "-c", "printf '%s|%s|%s|%s' \"${JDK_JAVA_OPTIONS-<unset>}\" \"$VORN_WORKSPACE_ROOT\" "
                                "\"$VORN_EXECUTABLE_PATH\" \"$(pwd -P)\""};
    spec.out = pelorand::os::Stdio::pipe();
    auto child = VornProcessLauncher::configureRunVornProcess(spec, "run");
    const std::string out = child.readAllStdout();
    EXPECT_EQ(child.waitFor(), 0);
    EXPECT_EQ(out, c.expected + "|" + cwd + "|" + VornProcessLauncher::getExecutablePath() + "|" + cwd + "/run/sandbox")
        << c.jdk.value_or("-") << " " << c.opts.value_or("-");
  }
  // A path given from outside is passed on as it is, in place of the launcher's own.
  project.env().set("VORN_EXECUTABLE_PATH", "/given/vorn");
  pelorand::os::ChildSpec spec;
  spec.command = {"sh", "-c", "printf %s \"$VORN_EXECUTABLE_PATH\""};
  spec.out = pelorand::os::Stdio::pipe();
  auto child = VornProcessLauncher::configureRunVornProcess(spec, "run");
  EXPECT_EQ(child.readAllStdout(), "/given/vorn");
  child.waitFor();
}

TEST_F(Launcher, DaemonJvmWritesItsOutputToTheDaemonFolder) {
  project.writeResolveRunnerMemo();
  // The old contents are longer than the new output, so leftovers would show if the files were
  // appended to or not cut to length.
  project.write("out/vorn-daemon/stdout", std::string(5000, 'o'));
  project.write("out/vorn-daemon/stderr", std::string(5000, 'e'));
  auto daemon = VornProcessLauncher::launchVornDaemon("out/vorn-daemon");
  EXPECT_EQ(daemon.waitFor(), 0);
  // The daemon is given its folder as an absolute path even though the caller passed a relative
  // one, and it runs in the sandbox folder below it.
  const std::string folder = fs::canonical("out/vorn-daemon").string();
  EXPECT_EQ(read("out/vorn-daemon/stdout"), "daemon-folder=" + folder + "\ncwd=" + folder + "/sandbox\n");
  EXPECT_EQ(read("out/vorn-daemon/stderr"), "daemon stderr\n");
}

// --- Terminal size ----------------------------------------------------------------------

TEST_F(Launcher, TerminfoWithoutConsole) {
  // The old size must be replaced. Without a console the text is "0 0", so this test needs to run
  // without one.
  project.write("run/terminfo", "120 40");
  VornProcessLauncher::prepareVornRunFolder("run");
  EXPECT_EQ(read("run/terminfo"), "0 0");
  EXPECT_TRUE(fs::is_directory("run/sandbox"));
  // Preparing the folder again (the second daemon run) writes the file again.
  VornProcessLauncher::prepareVornRunFolder("run");
  EXPECT_EQ(read("run/terminfo"), "0 0");
  // The size text last written in this process is already "0 0", so a new folder gets its file
  // just because the first write is forced.
  VornProcessLauncher::prepareVornRunFolder("second");
  EXPECT_EQ(read("second/terminfo"), "0 0");
}

TEST_F(Launcher, TputAnswers) {
  fs::path bin = project.path() / "fake-bin";
  struct Case {
    std::string script;
    // Empty means that cols does not give one plain result to compare: either the call must fail,
    // or, for the script that tells lines from cols, both answers are checked separately.
    std::optional<int> value;
  };
  // Spaces around the number are accepted. A failing exit code cancels even a readable 12, and
  // text or empty output is no number.
  const Case cases[] = {
      {"#!/bin/sh\nprintf ' 120 \\n'\n", 120},
      {"#!/bin/sh\n[ \"$1\" = lines ] && echo 40 || echo 100\n", std::nullopt},
      {"#!/bin/sh\necho 12; exit 1\n", std::nullopt},
      {"#!/bin/sh\necho abc\n", std::nullopt},
      {"#!/bin/sh\n", std::nullopt},
  };
  // The script's folder comes first, so it is found before an installed tput.
  project.env().set("PATH", bin.string() + ":/usr/bin:/bin");
  for (const auto& c : cases) {
    project.write("fake-bin/tput", c.script);
    makeExecutable(bin / "tput");
    if (c.value) {
      EXPECT_EQ(VornProcessLauncher::getTerminalDim("cols", false), *c.value);
      EXPECT_TRUE(VornProcessLauncher::checkTputExists());
    } else if (c.script.find("lines") != std::string::npos) {
      // This script is picked out by its text, as it alone mentions lines. Answers of 40 and 100
      // prove that the capability reaches tput as its argument.
      EXPECT_EQ(VornProcessLauncher::getTerminalDim("lines", false), 40);
      EXPECT_EQ(VornProcessLauncher::getTerminalDim("cols", false), 100);
    } else {
      EXPECT_THROW(VornProcessLauncher::getTerminalDim("cols", false), std::exception) << c.script;
      EXPECT_FALSE(VornProcessLauncher::checkTputExists());
    }
  }
  // Here tput cannot be started at all; the check turns that exception into a plain false.
  project.env().set("PATH", pathWith(project, {}).string());
  EXPECT_FALSE(VornProcessLauncher::checkTputExists());
}

}  // namespace
}  // namespace vorn::launcher
