// JVM ids: splitting an id into a distribution name and a version text, the completions of
// bare versions and bare names, and the default distribution per platform.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "pelorand/jvm/jvm_cache.h"

namespace pelorand::jvm {
namespace {

using NameVersion = std::optional<std::pair<std::string, std::string>>;

NameVersion nv(std::string name, std::string version) { return std::pair(std::move(name), std::move(version)); }

TEST(JvmIdsTest, IdToNameVersionWithBothDefaults) {
  const struct {
    std::string id;
    NameVersion expected;
  } cases[] = {
      {"temurin:17", nv("temurin", "17")},      // separated forms are used as written: no "+"
      {"zulu@21", nv("zulu", "21")},
      {"zulu:17@x", nv("zulu:17", "x")},        // "@" beats ":" wherever they stand
      {"21:x", nv("21", "x")},                  // separated forms beat the completions
      {"a@b@c:d", nv("a", "b@c:d")},            // split at the first "@" only
      {"@17", nv("", "17")},                    // empty parts are passed on
      {"temurin:", nv("temurin", "")},
      {"17", nv("temurin", "17+")},
      {"17+", nv("temurin", "17+")},
      {"17.0.14", nv("temurin", "17.0.14+")},
      {"17++", nv("temurin", "17++")},          // one "+" dropped, then one added
      {"8u292", nv("temurin", "8u292+")},
      {"liberica", nv("liberica", "[1,)")},
      {"Zulu", nv("Zulu", "[1,)")},             // no case folding
      {"\u0661\u0667", nv("temurin", "\u0661\u0667+")},  // Arabic-Indic digits are decimal digits
      {"\u00e9clair", nv("\u00e9clair", "[1,)")},          // a lower-case letter outside ASCII
      {"\u4e2d", nv("\u4e2d", "[1,)")},                    // another letter (Lo)
      {"https://h/jdk.tgz", nv("https", "//h/jdk.tgz")},   // the cache never parses a "://" id
      {"", std::nullopt},
      {"-17", std::nullopt},
      {" 17", std::nullopt},                    // no trimming
      {"_x", std::nullopt},                     // neither digit nor letter
      {"\u00bd", std::nullopt},                 // a number, but not a decimal digit (No)
      {"\xff" "17", std::nullopt},              // not UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JvmCache::idToNameVersion(c.id, std::string("temurin"), std::string("[1,)")), c.expected) << c.id;
  }
}

TEST(JvmIdsTest, CompletionsNeedTheirDefaults) {
  const struct {
    std::string id;
    std::optional<std::string> name, version;
    NameVersion expected;
  } cases[] = {
      {"17", std::nullopt, "[1,)", std::nullopt},
      {"liberica", "temurin", std::nullopt, std::nullopt},
      {"temurin:17", std::nullopt, std::nullopt, nv("temurin", "17")},
      {"zulu@17", std::nullopt, std::nullopt, nv("zulu", "17")},
      {"17", "", std::nullopt, nv("", "17+")},  // the record resolves "" before it parses
  };
  for (const auto& c : cases) EXPECT_EQ(JvmCache::idToNameVersion(c.id, c.name, c.version), c.expected) << c.id;
}

TEST(JvmIdsTest, DefaultDistributionPerPlatform) {
  const struct {
    std::string os, architecture, expected;
  } cases[] = {
      {"darwin", "arm64", "zulu"},     {"darwin", "amd64", "temurin"},   {"windows", "arm64", "liberica"},
      {"windows", "amd64", "temurin"}, {"linux", "arm64", "temurin"},    {"linux-musl", "arm64", "temurin"},
      {"linux", "amd64", "temurin"},   {"Darwin", "arm64", "temurin"},   {"darwin", "ARM64", "temurin"},
      {"", "", "temurin"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JvmCache::defaultJdkNameFor(c.os, c.architecture), c.expected) << c.os << "/" << c.architecture;
  }
}

}  // namespace
}  // namespace pelorand::jvm
