/*
 * Checks each settings reader with values handed in directly, so no test depends on the
 * environment of the process running it. Durations and modes are driven by tables of a variable
 * and a property; for modes, a sink collects the warnings, which are compared as well. The
 * credentials tests share a fixture with a temporary folder and compare sources by their texts.
 * They pass no store reader, so the lists hold only what the setting or the folders give.
 */
#include "pelorand/cache/file/cache_env.h"

#include <gtest/gtest.h>

#include "pelorand/credentials/file_credentials.h"
#include "testing/temp_dir.h"

namespace pelorand::cache {
namespace {

using namespace std::chrono_literals;
using util::EnvValues;
namespace fs = std::filesystem;

EnvValues values(std::optional<std::string> env, std::optional<std::string> prop) {
  return EnvValues(std::move(env), std::move(prop));
}
// With neither half set, defaultCredentials goes on to the configuration folders.
const EnvValues none = values(std::nullopt, std::nullopt);

TEST(CacheEnvTest, TimeToLive) {
  struct Case {
    std::optional<std::string> env, prop;
    Duration expected;
  };
  // Zero needs no unit, so "000" wins over the property, but "24" does not parse and gives way to
  // "1h". Units and "Inf" depend on letter case. Blanks are accepted around a number with a unit,
  // as in " 2 d ", but not before a bare zero. With both halves bad, 24 hours applies.
  const Case cases[] = {
      {"0", std::nullopt, Duration::finite(0ns)},
      {"000", "1h", Duration::finite(0ns)},
      {"0s", std::nullopt, Duration::finite(0ns)},
      {"1.5h", std::nullopt, Duration::finite(90min)},
      {" 2 d ", std::nullopt, Duration::finite(48h)},
      {"Inf", std::nullopt, Duration::inf()},
      {"24", "1h", Duration::finite(1h)},
      {"", std::nullopt, Duration::finite(24h)},
      {"10H", std::nullopt, Duration::finite(24h)},
      {"inf", "bad", Duration::finite(24h)},
      {" 0", std::nullopt, Duration::finite(24h)},
      {std::nullopt, "1h", Duration::finite(1h)},
      {std::nullopt, std::nullopt, Duration::finite(24h)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CacheEnv::defaultTtl(values(c.env, c.prop)), c.expected) << c.env.value_or("-") << " / " << c.prop.value_or("-");
  }
}

TEST(CacheEnvTest, ModeWarnings) {
  struct Case {
    std::optional<std::string> env, prop;
    std::vector<CachePolicy> expected;
    std::vector<std::string> warnings;
  };
  const std::vector<CachePolicy> standard{CachePolicy::LocalUpdateChanging, CachePolicy::FetchMissing};
  // An empty value is passed over in silence, one without a policy or with an unknown word gets a
  // warning. Blanks are not trimmed, so " offline" is unknown. In the last row both halves fail,
  // and the warnings come in the order the sources are tried.
  const Case cases[] = {
      {"", "offline", {CachePolicy::LocalOnly}, {}},
      {"", std::nullopt, standard, {}},
      {",", std::nullopt, standard, {"Warning: no mode found in PELORAND_MODE environment variable, ignoring it."}},
      {"bogus", "missing", {CachePolicy::FetchMissing},
       {"Warning: unrecognized mode in PELORAND_MODE environment variable, ignoring it."}},
      {" offline", std::nullopt, standard,
       {"Warning: unrecognized mode in PELORAND_MODE environment variable, ignoring it."}},
      {"default", std::nullopt, standard, {}},
      {"offline", "force", {CachePolicy::LocalOnly}, {}},
      {std::nullopt, "nope", standard, {"Warning: unrecognized mode in Java property pelorand.mode, ignoring it."}},
      {"x", ",,", standard,
       {"Warning: unrecognized mode in PELORAND_MODE environment variable, ignoring it.",
        "Warning: no mode found in Java property pelorand.mode, ignoring it."}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> warnings;
    // The sink replaces standard error, so the exact lines can be compared.
    auto got = CacheEnv::defaultCachePolicies(values(c.env, c.prop), [&](const std::string& l) { warnings.push_back(l); });
    EXPECT_EQ(got, c.expected) << c.env.value_or("-");
    EXPECT_EQ(warnings, c.warnings) << c.env.value_or("-");
  }
}

TEST(CacheEnvTest, Locations) {
  // The reader takes a set but empty variable as the root itself and does not go on to the
  // property. CacheDefaults avoids this by reading its values through readPath.
  EXPECT_EQ(CacheEnv::defaultCacheLocation(values("", "/p")).value(), fs::path(""));
  EXPECT_EQ(CacheEnv::defaultArchiveCacheLocation(values(std::nullopt, "/p/arc")).value(), fs::path("/p/arc"));
  // Here an empty variable does give way to the property, unlike for the cache root above.
  EXPECT_EQ(CacheEnv::defaultConfFiles(values("", "/b.json")).value(), std::vector<fs::path>{"/b.json"});
  EXPECT_EQ(CacheEnv::defaultConfFiles(values("/a.json", "/b.json")).value(), std::vector<fs::path>{"/a.json"});
  EXPECT_TRUE(CacheEnv::isPropFile("/x"));
  EXPECT_TRUE(CacheEnv::isPropFile("file:x"));
  // No blanks are skipped here; defaultCredentials drops them before it asks.
  EXPECT_FALSE(CacheEnv::isPropFile(" /x"));
}

// The list holds shared pointers, which compare by address, so the tests compare texts.
std::vector<std::string> texts(const CredentialsList& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c->toString());
  return out;
}

class CredentialsSettings : public ::testing::Test {
 protected:
  testing_support::TempDir tmp{"cache-env"};
  // Names a file that does not exist. With a null reader it is never opened, only its path is
  // worked out.
  EnvValues noStore() const { return values((tmp / "no-config.json").string(), std::nullopt); }
  EnvValues dirs(const std::string& d) const { return values(d, std::nullopt); }
};

TEST_F(CredentialsSettings, ExplicitValues) {
  struct Case {
    std::optional<std::string> env, prop;
    std::vector<std::string> sources;
  };
  // The first row shows that an empty variable hides a valid property and gives no source at all.
  // The second names a missing file, which is still listed, and the third starts with a no-break
  // space and a plain one, both dropped before the path is recognised.
  const Case cases[] = {
      {"", "/p.properties", {}},
      {"/missing.properties", std::nullopt, {"FileCredentials(/missing.properties, true)"}},
      {"\xc2\xa0 /x.properties", std::nullopt, {"FileCredentials(/x.properties, true)"}},
      {"file:///home/u/c%20d.properties", std::nullopt, {"FileCredentials(/home/u/c d.properties, true)"}},
      {std::nullopt, "file:/home/u/c.properties", {"FileCredentials(/home/u/c.properties, true)"}},
  };
  for (const auto& c : cases) {
    auto got = CacheEnv::defaultCredentials(values(c.env, c.prop), noStore(), nullptr, dirs(tmp.path().string()));
    ASSERT_TRUE(got.has_value()) << c.env.value_or("-");
    EXPECT_EQ(texts(*got), c.sources) << c.env.value_or("-");
  }
  // Without a slash after "file:" the URI has no absolute path, so the whole call fails instead of
  // warning.
  auto bad = CacheEnv::defaultCredentials(values("file:c.properties", std::nullopt), noStore(), nullptr, dirs("/d"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().message().find("not hierarchical"), std::string::npos);
}

TEST_F(CredentialsSettings, InlineLines) {
  std::vector<std::string> warnings;
  auto sink = [&](const std::string& l) { warnings.push_back(l); };
  // Blanks at the start of the second line are skipped, and the "R" in parentheses becomes the
  // realm of that entry.
  auto good = CacheEnv::defaultCredentials(values("a.example u:p\n  b.example(R) v:q", std::nullopt), noStore(), nullptr, dirs("/d"), sink);
  ASSERT_TRUE(good.has_value());
  ASSERT_EQ(good->size(), 2u);
  EXPECT_EQ(good->at(1)->get().front().realm(), "R");
  EXPECT_TRUE(warnings.empty());

  auto bad = CacheEnv::defaultCredentials(values(std::nullopt, "a.example u:p\nhunter2-secret"), noStore(), nullptr, dirs("/d"), sink);
  ASSERT_TRUE(bad.has_value());
  EXPECT_TRUE(bad->empty());
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "Warning: malformed credentials in Java property pelorand.credentials (line 2), ignoring them.");
}

TEST_F(CredentialsSettings, ConfigurationFolders) {
  // A gets only a "credentials" subfolder and B only the main file, so the two halves of the
  // folder search can be told apart.
  const fs::path a = tmp / "A", b = tmp / "B";
  tmp.write("A/credentials/one.properties", "");
  tmp.write("A/credentials/.hidden.properties", "");
  tmp.write("A/credentials/x.props", "");
  tmp.write("B/credentials.properties", "");
  auto one = CacheEnv::defaultCredentials(none, noStore(), nullptr, dirs(a.string()));
  ASSERT_TRUE(one.has_value());
  // The main file of A does not exist but is listed, and first; the hidden file and "x.props" are
  // left out.
  EXPECT_EQ(texts(*one), (std::vector<std::string>{"FileCredentials(" + (a / "credentials.properties").string() + ", true)",
                                                   "FileCredentials(" + (a / "credentials/one.properties").string() + ", true)"}));
  // The folder comes from the property this time, and "B/../B" must come out as plain B. B has no
  // subfolder, which adds nothing and is no error.
  auto rel = CacheEnv::defaultCredentials(none, noStore(), nullptr, values(std::nullopt, (tmp / "B/../B").string()));
  ASSERT_TRUE(rel.has_value());
  EXPECT_EQ(texts(*rel), std::vector<std::string>{"FileCredentials(" + (b / "credentials.properties").string() + ", true)"});
}

}  // namespace
}  // namespace pelorand::cache
