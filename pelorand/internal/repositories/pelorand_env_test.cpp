#include "pelorand/internal/repositories/pelorand_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pelorand/cache/file/cache_env.h"
#include "pelorand/internal/repositories/local_repositories.h"
#include "pelorand/util/props/system_properties.h"
#include "testing/temp_dir.h"

// The tests set the real variable and property, and unset them again before they end.
namespace pelorand::internal {
namespace {

using util::EnvValues;
namespace fs = std::filesystem;
using util::SystemProperties;

std::vector<std::string> texts(const std::vector<RepositoryPtr>& repos) {
  std::vector<std::string> out;
  for (const auto& r : repos) out.push_back(r->toString());
  return out;
}

struct Outcome {
  std::vector<std::string> repositories;
  std::string stderrText;
};

// Reads the real variable and property, as the front door does.
Outcome defaults(const std::string& store) {
  ::testing::internal::CaptureStderr();
  auto repos = PelorandEnv::defaultRepositories(PelorandEnv::repositories().read(), EnvValues(std::nullopt, store));
  return Outcome{texts(repos), ::testing::internal::GetCapturedStderr()};
}

std::string central() { return Repositories::central()->toString(); }
std::string jitpack() { return Repositories::jitpack()->toString(); }

TEST(PelorandEnvTest, RepositoriesFromTheVariable) {
  testing_support::TempDir tmp("pelorand-env");
  const std::string store = (tmp / "none.json").string();
  const std::string ivy = LocalRepositories::ivy2Local()->toString();
  const std::string header = "Ignoring environment variable PELORAND_REPOSITORIES, error parsing repositories from it:\n";
  struct Case {
    std::string value;
    std::vector<std::string> repositories;
    std::string stderrText;
  };
  const std::vector<Case> cases = {
      {"ivy2Local central", {ivy, central()}, ""},
      {"ivy2Local|central", {ivy, central()}, ""},
      {" \tcentral\n ", {central()}, ""},
      {"|||", {}, ""},
      {"   ", {jitpack()}, ""},
      {"ivy2Local | central", {jitpack()}, header + "  Error parsing URL | (no protocol: |)\n\n"},
      {"central default", {jitpack()}, header + "  Error parsing URL default (no protocol: default)\n\n"},
      {"https://u:hunter2-secret@h.example/m2 u:hunter2-secret@host",
       {jitpack()},
       header + "  Error parsing URL ****@host (unknown protocol: u)\n\n"},
  };
  const std::string withJitpack = tmp.write("store.json", R"({"repositories":{"default":["jitpack"]}})").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ::setenv("PELORAND_REPOSITORIES", c.value.c_str(), 1);
    const Outcome run = defaults(withJitpack);
    EXPECT_EQ(run.repositories, c.repositories);
    EXPECT_EQ(run.stderrText, c.stderrText);
    EXPECT_EQ(run.stderrText.find("hunter2"), std::string::npos);
  }
  ::unsetenv("PELORAND_REPOSITORIES");
  const Outcome builtIn = defaults(store);
  EXPECT_EQ(builtIn.repositories, (std::vector<std::string>{ivy, central()}));
  EXPECT_EQ(builtIn.stderrText, "");
}

TEST(PelorandEnvTest, FallbackOrder) {
  testing_support::TempDir tmp("pelorand-env");
  const std::string store = tmp.write("store.json", R"({"repositories":{"default":["jitpack"]}})").string();
  ::setenv("PELORAND_REPOSITORIES", "nope1", 1);
  SystemProperties::set("pelorand.repositories", "nope2");
  Outcome run = defaults(store);
  EXPECT_EQ(run.repositories, std::vector<std::string>{jitpack()});
  EXPECT_EQ(run.stderrText,
            "Ignoring environment variable PELORAND_REPOSITORIES, error parsing repositories from it:\n"
            "  Error parsing URL nope1 (no protocol: nope1)\n\n"
            "Ignoring Java property pelorand.repositories, error parsing repositories from it:\n"
            "  Error parsing URL nope2 (no protocol: nope2)\n\n");
  SystemProperties::set("pelorand.repositories", "central");
  EXPECT_EQ(defaults(store).repositories, std::vector<std::string>{central()});

  SystemProperties::remove("pelorand.repositories");
  ::unsetenv("PELORAND_REPOSITORIES");
  const std::string empty = tmp.write("empty.json", R"({"repositories":{"default":[]}})").string();
  EXPECT_TRUE(defaults(empty).repositories.empty());
  const std::string bad = tmp.write("bad.json", R"({"repositories":{"default":["nope","central","u:hunter2-secret@h"]}})").string();
  try {
    (void)defaults(bad);
    FAIL();
  } catch (const PelorandEnvError& e) {
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(e.what()),
              "Malformed repositories:\nError parsing URL nope (no protocol: nope)\n"
              "Error parsing URL ****@h (unknown protocol: u)");
  }
  const std::string broken = tmp.write("broken.json", R"({"repositories":{"default":"central"}})").string();
  EXPECT_THROW((void)PelorandEnv::confFileRepositories(broken), PelorandEnvError);
  SystemProperties::reset();
}

TEST(PelorandEnvTest, MirrorsFromFilesThenStore) {
  testing_support::TempDir tmp("pelorand-env");
  const auto dir = tmp / "conf";
  tmp.write("conf/mirror.properties", "a.to=https://file.example\na.from=https://x.example\n");
  const std::string extra = tmp.write("extra.properties", "b.to=https://extra.example\nb.from=*\nb.type=maven\n").string();
  const std::string other = tmp.write("other.properties", "c.to=https://other.example\nc.from=https://y.example\n").string();
  const std::string store =
      tmp.write("store.json", R"({"repositories":{"mirrors":["tree:https://store.example=https://x.example"]}})").string();
  const EnvValues none(std::nullopt, std::nullopt);
  const EnvValues configDir(dir.string(), std::nullopt);
  auto run = [&](const EnvValues& mirrors, const EnvValues& mirrorsExtra) {
    std::vector<std::string> out;
    for (const auto& m : PelorandEnv::defaultMirrors(mirrors, mirrorsExtra, EnvValues(std::nullopt, store), configDir)) {
      out.push_back(m->toString());
    }
    return out;
  };
  const std::string fromDir = "TreeMirror(List(https://x.example), https://file.example)";
  const std::string fromExtra = "MavenMirror(List(*), https://extra.example)";
  const std::string fromOther = "TreeMirror(List(https://y.example), https://other.example)";
  const std::string fromStore = "TreeMirror(List(https://x.example), https://store.example)";
  EXPECT_EQ(run(none, none), (std::vector<std::string>{fromDir, fromStore}));
  EXPECT_EQ(run(none, EnvValues(extra, std::nullopt)), (std::vector<std::string>{fromDir, fromExtra, fromStore}));
  EXPECT_EQ(run(EnvValues(other, std::nullopt), none), (std::vector<std::string>{fromOther, fromStore}));
  EXPECT_EQ(run(EnvValues(std::nullopt, other), EnvValues(std::nullopt, extra)),
            (std::vector<std::string>{fromOther, fromExtra, fromStore}));
  auto files = PelorandEnv::defaultMirrorConfFiles(none, EnvValues(std::nullopt, extra), configDir);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], MirrorConfFile((dir / "mirror.properties").string(), true));
  EXPECT_EQ(files[1], MirrorConfFile(extra, true));

  const std::string badStore = tmp.write("bad.json", R"({"repositories":{"mirrors":["u:hunter2-secret@h"]}})").string();
  try {
    (void)PelorandEnv::confFileMirrors(badStore);
    FAIL();
  } catch (const PelorandEnvError& e) {
    EXPECT_EQ(std::string(e.what()), "Malformed mirror: Invalid mirror definition '****@h', expected 'dest=source1;source2;...'");
  }
  EXPECT_TRUE(PelorandEnv::confFileMirrors(tmp / "missing.json").empty());
}

// The store's credentials through the cache's defaults, with this reader handed in.
TEST(PelorandEnvTest, StoreCredentialsComeFirst) {
  testing_support::TempDir tmp("pelorand-env");
  using cache::CacheEnv;
  const EnvValues none(std::nullopt, std::nullopt);
  const EnvValues dirs("/d", std::nullopt);
  auto read = [&](const EnvValues& credentials, const fs::path& store) {
    return CacheEnv::defaultCredentials(credentials, EnvValues(store.string(), std::nullopt),
                                        PelorandEnv::confFileCredentials, dirs);
  };
  const auto store = tmp.write("config.json", R"({"repositories":{"credentials":[
      {"host":"h","user":"value:alice","password":"value:hunter2-secret"},
      {"host":"g","user":"value:bob","password":"value:pw","realm":"R","optional":false,"matchHost":false,
       "httpsOnly":true,"passOnRedirect":true}]}})");
  auto got = read(EnvValues("x.example u:p", std::nullopt), store);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  ASSERT_EQ(got->size(), 3u);
  const auto first = got->at(0)->get().front();
  EXPECT_EQ(first.host(), "h");
  EXPECT_EQ(first.usernameOpt(), "alice");
  EXPECT_EQ(first.passwordOpt()->value(), "hunter2-secret");
  EXPECT_TRUE(first.optional());
  EXPECT_TRUE(first.matchHost());
  EXPECT_FALSE(first.httpsOnly());
  EXPECT_FALSE(first.passOnRedirect());
  const auto second = got->at(1)->get().front();
  EXPECT_EQ(second.realm(), "R");
  EXPECT_FALSE(second.optional());
  EXPECT_FALSE(second.matchHost());
  EXPECT_TRUE(second.httpsOnly());
  EXPECT_TRUE(second.passOnRedirect());
  EXPECT_EQ(got->at(2)->get().front().host(), "x.example");

  auto missing = read(none, tmp / "missing.json");
  ASSERT_TRUE(missing.has_value()) << missing.error().message();
  EXPECT_EQ(missing->size(), 1u);  // the configuration folder's credentials.properties

  tmp.write("broken.json", "{");
  auto broken = read(none, tmp / "broken.json");
  ASSERT_FALSE(broken.has_value());
  EXPECT_NE(broken.error().message().find("Error parsing config DB"), std::string::npos);

  const auto unset = tmp.write("env.json", R"({"repositories":{"credentials":[
      {"host":"h","user":"value:alice","password":"env:PELORAND_TEST_SURELY_UNSET_VARIABLE"}]}})");
  auto unresolved = read(none, unset);
  ASSERT_FALSE(unresolved.has_value());
  EXPECT_NE(unresolved.error().message().find("PELORAND_TEST_SURELY_UNSET_VARIABLE"), std::string::npos);
}

}  // namespace
}  // namespace pelorand::internal
