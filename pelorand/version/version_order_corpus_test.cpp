// The version order must be a consistent total preorder, or sorting listings breaks:
// checked on the version folders of the system's Maven repository and on generated texts
// full of non-ASCII digits and letters, '+', separators and release words.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "pelorand/version/version.h"

namespace pelorand::version {
namespace {

namespace fs = std::filesystem;

int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Folders that hold a .pom file are version folders.
std::vector<std::string> mavenRepoVersions(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  // The error_code overload turns a missing root into an empty list instead of an exception, and
  // the Maven test then skips.
  if (!fs::is_directory(root, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file(ec) && it->path().extension() == ".pom") {
      // The version is the folder's name: foo/1.0/foo-1.0.pom gives "1.0".
      out.push_back(it->path().parent_path().filename().string());
    }
  }
  // `unique` drops only adjacent duplicates, hence the sort.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<std::string> generatedVersions(std::size_t count, unsigned seed) {
  static const std::vector<std::string> words = {
      "alpha", "a", "beta", "B", "rc", "CR", "snapshot", "SNAPSHOT", "ga", "final", "Final",
      "sp", "bin", "dev", "m", "M", "milestone", "ea", "x", "X", "max", "MIN", "foo", "Bar",
      "release", "jre", "caf\u00E9", "\u00C9T\u00C9", "\u039F\u03A3", "\u017F", "\u0130",
      "\u4E2D\u6587", "\u0434\u0435\u0432"};
  static const std::vector<std::string> others = {"~", "*", "**", "!", " ", "\u2163",
                                                  "\U0001D7D9", "\u00B2", "#", "\xff"};
  // Repeats act as weights: '.' is drawn three times in nine and '-' twice. The empty entry joins
  // two parts directly, so a digit run can touch a word.
  static const std::vector<std::string> seps = {".", ".", ".", "-", "-", "_", "", "+", ".."};
  static const std::array<std::string, 4> digitSets[] = {
      {"0", "1", "2", "9"},
      {"\u0660", "\u0661", "\u0662", "\u0669"},  // Arabic-Indic
      {"\u0966", "\u0967", "\u0968", "\u096F"},  // Devanagari
      {"\uFF10", "\uFF11", "\uFF12", "\uFF19"},  // fullwidth
  };
  std::mt19937 rng(seed);
  // The standard fixes the sequence of mt19937, so with a plain modulo a seed gives the same texts
  // under every standard library; the std distributions may differ between them.
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  std::vector<std::string> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string text;
    std::size_t parts = 1 + pick(6);
    for (std::size_t p = 0; p < parts; ++p) {
      // A separator precedes every part but the first, and the first one time in ten, so some
      // texts open with a separator.
      if (p > 0 || pick(10) == 0) text += seps[pick(seps.size())];
      std::size_t kind = pick(10);
      if (kind < 6) {
        // Seven runs in ten use ASCII digits, the rest one of the three other sets; a run never
        // mixes sets.
        const auto& digits = digitSets[pick(10) < 7 ? 0 : 1 + pick(3)];
        // One run in eight has 9 to 12 digits, on both sides of the nine-digit limit of a Number,
        // so small and big numbers meet; the others have one or two.
        std::size_t len = pick(8) == 0 ? 9 + pick(4) : 1 + pick(2);
        for (std::size_t d = 0; d < len; ++d) text += digits[pick(digits.size())];
      } else if (kind < 9) {
        text += words[pick(words.size())];
      } else {
        text += others[pick(others.size())];
      }
    }
    out.push_back(std::move(text));
  }
  return out;
}

// Antisymmetry of a pair and transitivity of every ordering of a triple.
void checkTriple(const Version& a, const Version& b, const Version& c) {
  const Version* v[3] = {&a, &b, &c};
  // `next_permutation` must start from the sorted order to visit all six orderings.
  std::array<int, 3> idx = {0, 1, 2};
  do {
    const Version& x = *v[idx[0]];
    const Version& y = *v[idx[1]];
    const Version& z = *v[idx[2]];
    int xy = sign(x.compare(y));
    int yz = sign(y.compare(z));
    int xz = sign(x.compare(z));
    // A fatal assertion returns from this function only, so the callers test `HasFatalFailure` to
    // stop.
    ASSERT_EQ(xy, -sign(y.compare(x))) << "[" << x.repr() << "] [" << y.repr() << "]";
    // Across the six orderings this covers equivalence too: if a equals b and b equals c, both a
    // <= c and c <= a are demanded, so a and c must compare as 0.
    if (xy <= 0 && yz <= 0) {
      ASSERT_LE(xz, 0) << "[" << x.repr() << "] <= [" << y.repr() << "] <= [" << z.repr() << "]";
      // One strict step makes the chain strict: with x < y and y equal to z, a result of 0 for x
      // and z is a failure.
      if (xy < 0 || yz < 0) {
        ASSERT_LT(xz, 0) << "[" << x.repr() << "] < [" << y.repr() << "] <= [" << z.repr() << "]";
      }
    }
  } while (std::next_permutation(idx.begin(), idx.end()));
}

void checkTotalPreorder(const std::vector<std::string>& texts, unsigned seed) {
  std::vector<Version> versions(texts.begin(), texts.end());
  // On an empty list `pick` would take a remainder by zero.
  ASSERT_FALSE(versions.empty());
  std::mt19937 rng(seed);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };

  // Random triples first: sorting with an inconsistent order is undefined behaviour.
  for (int i = 0; i < 100000; ++i) {
    checkTriple(versions[pick(versions.size())], versions[pick(versions.size())],
                versions[pick(versions.size())]);
    if (testing::Test::HasFatalFailure()) return;
  }

  std::sort(versions.begin(), versions.end(),
            [](const Version& x, const Version& y) { return x.compare(y) < 0; });

  // Neighbours in the sorted list are where equivalent versions and near misses meet.
  const std::size_t n = versions.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i + 1 < n) {
      ASSERT_LE(versions[i].compare(versions[i + 1]), 0);
    }
    // Each i meets j up to 5 places on and k up to 5 beyond j, at most 25 triples, so the cost
    // grows with n and not with its cube.
    for (std::size_t j = i + 1; j < std::min(n, i + 6); ++j) {
      for (std::size_t k = j + 1; k < std::min(n, j + 6); ++k) {
        checkTriple(versions[i], versions[j], versions[k]);
        if (testing::Test::HasFatalFailure()) return;
      }
    }
  }
  for (int s = 0; s < 100000; ++s) {
    std::size_t i = pick(n);
    std::size_t j = pick(n);
    // With i <= j the sorted list promises a result of at most 0, also for places too far apart
    // for the windows above.
    if (i > j) std::swap(i, j);
    ASSERT_LE(versions[i].compare(versions[j]), 0)
        << "[" << versions[i].repr() << "] sorted before [" << versions[j].repr() << "]";
  }
}

TEST(VersionOrderCorpus, MavenRepositoryVersionsFormATotalPreorder) {
  std::vector<std::string> texts = mavenRepoVersions("/usr/share/maven-repo");
  if (texts.empty()) GTEST_SKIP() << "/usr/share/maven-repo holds no versions here";
  // Mixed with generated texts, the real ones meet the odd cases too.
  std::vector<std::string> generated = generatedVersions(2000, 7);
  texts.insert(texts.end(), generated.begin(), generated.end());
  checkTotalPreorder(texts, 11);
}

TEST(VersionOrderCorpus, GeneratedVersionsFormATotalPreorder) {
  checkTotalPreorder(generatedVersions(4000, 42), 43);
}

TEST(VersionOrderCorpus, TrickyTextsFormATotalPreorderOnEveryTriple) {
  // Texts that differ in little: endings such as 0, ga and final, the same word in other letter
  // case, outer spaces, long runs of zeros.
  const std::vector<std::string> texts = {
      "", "0", "0.0", "0-ga", "0-final", "0+x", "0-alpha", "0.min", "1", "1.0", "1.0.0",
      "1-ga", "1-final", "1.final", "1-0", "1-rc", "1-rc-ga", "1-rc-0", "1-rc-final-0",
      "1-rc-0-ga", "1-rc-ga-1", "1-rc-0-1", "1-rc-sp", "1-rc-1", "1-sp", "1-sp-0", "1-sp-ga",
      "1.x", "1.max", "1.+", "1.*", "1-x", "1.min", "1-min", "1-dev", "1-foo", "1-FOO",
      "1-foo-0", "1-foo-ga", "1+b", "1.0+b", "0000000001", "1.0000000000", "\u0661",
      "1-\u017F", "1-s", "1-S", "1 ", " 1", "1.0-SNAPSHOT", "1.0-snapshot-ga", "1.0-snapshot-0",
      "2", "1.0-1", "1.0.1", "1.0--1", "1.ga.1", "1.0.1-ga",
  };
  std::vector<Version> versions(texts.begin(), texts.end());
  for (const Version& a : versions) {
    for (const Version& b : versions) {
      // Every ordered triple is tried, also with the same version twice or three times.
      // Antisymmetry then forces a version to compare as 0 with itself, since only 0 equals its
      // own negative.
      for (const Version& c : versions) {
        checkTriple(a, b, c);
        if (HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace pelorand::version
