/*
 * Checks the name mappings on tables of inputs, the detection on the machine that runs the tests,
 * and the musl probe on folders made for each test. The probe tests write small shell scripts
 * named getconf and ldd into a temporary bin folder, which is the whole search path given to
 * detectMusl(). Each script adds its name to a log, so a test can check which programs ran and in
 * what order as well as the answer.
 */
#include "pelorand/jvm/jvm_channel.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "testing/temp_dir.h"

namespace pelorand::jvm {
namespace {

namespace fs = std::filesystem;

// The "windows linux" row fixes the order of the checks: Windows is tested first, so the musl
// callback is not asked. "LINUX" with an undecided probe shows both the lower-casing and the fall
// back to "linux".
TEST(JvmChannelTest, OsNames) {
  const struct {
    std::optional<std::string> name;
    std::optional<bool> musl;
    std::expected<std::string, std::string> expected;
    bool asksMusl;
  } cases[] = {
      {"Linux", false, "linux", true},
      {"Linux", true, "linux-musl", true},
      {"LINUX", std::nullopt, "linux", true},
      {"Windows 10", true, "windows", false},
      {"windows linux", true, "windows", false},
      {"Mac OS X", std::nullopt, "darwin", false},
      {"Darwin", std::nullopt, std::unexpected("Unrecognized OS: darwin"), false},
      {"SunOS", std::nullopt, std::unexpected("Unrecognized OS: sunos"), false},
      {std::nullopt, std::nullopt, std::unexpected("Unrecognized OS: "), false},
  };
  for (const auto& c : cases) {
    // Counts the callback's calls, since on a real system each one could start processes; a Linux
    // name must ask exactly once.
    int asked = 0;
    auto got = osFromName(c.name, [&] {
      ++asked;
      return c.musl;
    });
    EXPECT_EQ(got, c.expected) << c.name.value_or("<none>");
    EXPECT_EQ(asked, c.asksMusl ? 1 : 0) << c.name.value_or("<none>");
  }
}

// Matching ignores case but needs the whole name, so "ARMv7l" fails and its error text carries the
// lower-cased "armv7l".
TEST(JvmChannelTest, ArchitectureNames) {
  const struct {
    std::optional<std::string> name;
    std::expected<std::string, std::string> expected;
  } cases[] = {
      {"amd64", "amd64"},
      {"AMD64", "amd64"},
      {"x86_64", "amd64"},
      {"aarch64", "arm64"},
      {"arm", "arm"},
      {"arm64", std::unexpected("Unrecognized CPU architecture: arm64")},
      {"x64", std::unexpected("Unrecognized CPU architecture: x64")},
      {"ARMv7l", std::unexpected("Unrecognized CPU architecture: armv7l")},
      {std::nullopt, std::unexpected("Unrecognized CPU architecture: ")},
  };
  for (const auto& c : cases) EXPECT_EQ(architectureFromName(c.name), c.expected) << c.name.value_or("<none>");
}

// Passes only on an amd64 Linux machine with the GNU C library, since it goes through the real
// properties and PATH. The results then stay stored for the rest of the process.
TEST(JvmChannelTest, ThisMachine) {
  EXPECT_EQ(JvmChannel::currentOs(), "linux");
  EXPECT_EQ(JvmChannel::currentArchitecture(), "amd64");
  EXPECT_EQ(JvmChannel::isMusl(), false);  // getconf answers on the build machines
  EXPECT_EQ(JvmChannel::defaultOs(), "linux");
  EXPECT_EQ(JvmChannel::centralModule().repr(), std::string(kJvmIndexOrganization) + ":index-linux-amd64");
}

TEST(JvmChannelTest, ModulesAndChannels) {
  EXPECT_EQ(JvmChannel::centralModule("linux", "arm").repr(), std::string(kJvmIndexOrganization) + ":index-linux-arm");
  EXPECT_EQ(JvmChannel::centralModule("linux-musl", "arm64").name().value(), "index-linux-musl-arm64");
  const auto channel = JvmChannel::module(JvmChannel::centralModule("linux", "amd64"), "0.0.4");
  EXPECT_EQ(channel.versionConstraint().asString(), "0.0.4");
  EXPECT_EQ(channel.repr(), std::string(kJvmIndexOrganization) + ":index-linux-amd64");
  // toString() lists the fields in the order of recordShape(), with the constraint as its plain
  // text, while repr() above gives the module alone.
  EXPECT_EQ(channel.toString(), "FromModule(" + std::string(kJvmIndexOrganization) + ":index-linux-amd64, 0.0.4)");
  EXPECT_EQ(channel, JvmChannel::module(JvmChannel::centralModule("linux", "amd64"), "0.0.4"));
  EXPECT_NE(channel, JvmChannel::module(JvmChannel::centralModule("linux", "amd64"), "0.0.5"));
  // Equal channels must have equal hashes; the two objects are built separately so that identity
  // cannot make this pass.
  EXPECT_EQ(channel.hashCode(), JvmChannel::module(JvmChannel::centralModule("linux", "amd64"), "0.0.4").hashCode());
}

// A folder of probe programs and the two listed folders, all made by the test.
class MuslProbeTest : public ::testing::Test {
 protected:
  fs::path bin() const { return dir_.path() / "bin"; }
  fs::path lib() const { return dir_.path() / "lib"; }
  fs::path sbin() const { return dir_.path() / "sbin"; }
  fs::path log() const { return dir_.path() / "log"; }

  // The lib folder is not created here, so a test that adds nothing to it also covers a missing
  // folder, which lists as empty.
  void SetUp() override {
    fs::create_directories(bin());
    fs::create_directories(sbin());
  }
  // A probe program that logs its run, prints `output` to standard error and exits `status`.
  void program(const std::string& name, const std::string& output, int status) const {
    // `output` becomes the printf format inside single quotes, so it must hold no quote, percent
    // sign or backslash. The temporary stream closes at the end of the statement, which matters
    // because Linux refuses to execute a file still open for writing.
    const fs::path p = bin() / name;
    std::ofstream(p) << "#!/bin/sh\necho " << name << " >> '" << log().string() << "'\nprintf '" << output
                     << "' >&2\nexit " << status << "\n";
    fs::permissions(p, fs::perms::owner_all);
  }
  void touch(const fs::path& p) const {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "";
  }
  // The names of the programs run so far, one per line in order of running; empty when none ran,
  // as the log then does not exist.
  std::string runs() const {
    std::ifstream in(log());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  MuslProbeSetup setup() const { return {.searchPath = bin().string(), .libDir = lib(), .sbinDir = sbin()}; }

  testing_support::TempDir dir_;
};

// The ldd script and the lib folder both point to musl, so the answer false and the single log
// line show that the probe stopped at getconf.
TEST_F(MuslProbeTest, GetconfAnsweringDecidesWithoutLdd) {
  program("getconf", "glibc 2.36", 0);
  program("ldd", "musl libc", 1);
  touch(lib() / "ld-musl-x86_64.so.1");
  EXPECT_EQ(detectMusl(setup()), false);
  EXPECT_EQ(runs(), "getconf\n");
}

TEST_F(MuslProbeTest, LddBannerOfTheRealMuslLoader) {
  // Debian's musl loader answers as ldd when called by that name: banner on standard error,
  // status 1. No getconf on this path.
  ASSERT_TRUE(fs::exists("/lib/ld-musl-x86_64.so.1")) << "the setup script installs musl";
  // The link's name matters: the loader behaves as ldd only when it is called by that name.
  fs::create_symlink("/lib/ld-musl-x86_64.so.1", bin() / "ldd");
  EXPECT_EQ(detectMusl(setup()), true);
}

// Each row leaves some probes without an answer to reach a later one. In the first, getconf exits
// 1 and ldd then decides, so the log holds both names; rows without programs reach the folder
// listings with an empty log.
TEST_F(MuslProbeTest, ProbeTable) {
  const struct {
    std::string name;
    int getconfStatus;  // -1: no getconf
    std::string lddOutput;
    int lddStatus;  // -1: no ldd
    std::vector<fs::path> files;
    std::vector<fs::path> folders;
    std::optional<bool> expected;
    std::string runs;
  } cases[] = {
      {"getconf fails, ldd says musl", 1, "musl libc (x86_64)", 1, {}, {}, true, "getconf\nldd\n"},
      {"ldd status 0 with musl", -1, "musl", 0, {}, {}, true, "ldd\n"},
      {"ldd status 2 is no answer", -1, "musl", 2, {}, {}, std::nullopt, "ldd\n"},
      {"ldd without the word", -1, "GNU libc", 0, {}, {}, std::nullopt, "ldd\n"},
      {"musl loader in lib", -1, "", -1, {"lib/ld-musl-x86_64.so.1"}, {}, true, ""},
      {"musl libc in lib", -1, "", -1, {"lib/libc.musl-x86_64.so.1"}, {}, true, ""},
      {"gnu folder wins over musl", -1, "", -1, {"lib/ld-musl-x86_64.so.1"}, {"lib/x86_64-linux-gnu"}, false, ""},
      {"no lib, sbin without glibc", -1, "", -1, {"sbin/ldconfig"}, {}, std::nullopt, ""},
      {"no lib, glibc in sbin", -1, "", -1, {"sbin/glibc-check"}, {}, false, ""},
  };
  for (const auto& c : cases) {
    // Every row starts from an empty tree, since a file or log line left by the row before would
    // change the answer. Removing a path that does not exist is not an error here.
    fs::remove_all(bin());
    fs::remove_all(lib());
    fs::remove_all(sbin());
    fs::remove(log());
    fs::create_directories(bin());
    if (c.getconfStatus >= 0) program("getconf", "", c.getconfStatus);
    if (c.lddStatus >= 0) program("ldd", c.lddOutput, c.lddStatus);
    for (const auto& f : c.files) touch(dir_.path() / f);
    for (const auto& f : c.folders) fs::create_directories(dir_.path() / f);
    EXPECT_EQ(detectMusl(setup()), c.expected) << c.name;
    EXPECT_EQ(runs(), c.runs) << c.name;
  }
}

// No program exists in bin, so the answer can come only from the listing, reached through a link
// that stands in for lib itself.
TEST_F(MuslProbeTest, ListingsFollowSymbolicLinks) {
  const fs::path real = dir_.path() / "real-lib";
  touch(real / "ld-musl-aarch64.so.1");
  fs::create_directory_symlink(real, lib());
  EXPECT_EQ(detectMusl(setup()), true);
}

TEST_F(MuslProbeTest, RunProbeMergesBothStreams) {
  std::ofstream(bin() / "both") << "#!/bin/sh\nprintf out; printf err >&2; exit 3\n";
  fs::permissions(bin() / "both", fs::perms::owner_all);
  auto r = runProbe({"both"}, bin().string());
  ASSERT_TRUE(r.has_value());
  // Both streams share one pipe, so the text keeps the order of writing: "out", then "err".
  EXPECT_EQ(r->output, "outerr");
  EXPECT_EQ(r->status, 3);
  // A missing program gives no result at all, unlike one that runs and fails, which still reports
  // its output and status.
  EXPECT_FALSE(runProbe({"missing"}, bin().string()).has_value());
}

}  // namespace
}  // namespace pelorand::jvm
