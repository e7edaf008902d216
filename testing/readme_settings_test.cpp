// The README's "Configuration" section lists every environment variable and system property
// that the launcher and the resolver read. A scan of the production sources finds the names
// the code reads, and each must name an entry of that section (the first cell of one of its
// table rows); the other way round, every name of ours in those cells must still be read.
//
// The scan takes, from every source under pelorand/, vorn/ and brondel/ that is not a test, a
// benchmark or a fuzz target:
//   - the literal arguments of the readers: `getenv("NAME")`, `SystemProperties::get("name")`,
//     `EnvEntry("NAME", "name")` (also kept as `NeverDestroyed<EnvEntry> e("NAME", "name")`),
//     the local wrappers `processEnv`, `env` and `prop`, and the project settings'
//     `loadVornConfig("key")`;
//   - every literal that has the shape of one of our own settings, however it is read:
//     PELORAND_…, VORN_…, BRONDEL_…, XDG_…, JAVA_…, JDK_… in upper case, or pelorand.…, vorn.…,
//     brondel.… with lower-case segments (so class names such as vorn.daemon.VornDaemonMain
//     are not settings).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "testing/temp_dir.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

// Names the code reads that are no user's setting, each with the reason.
const std::map<std::string, std::string, std::less<>>& notSettings() {
  static const std::map<std::string, std::string, std::less<>> names = {
      {"PELORAND_JNI", "read only when os.name names Windows, where the launcher does not run"},
      {"pelorand.jni", "read only when os.name names Windows, where the launcher does not run"},
      {"pelorand.jni.check.throw", "read only when os.name names Windows, where the launcher does not run"},
      {"pelorand.windows.disable-ffm", "read only when os.name names Windows, where the launcher does not run"},
      {"UserProfile", "read only when os.name names Windows, where the launcher does not run"},
      {"USER", "only the fallback of the user.name property, which no setting reads"},
      {"pelorand.file", "the name of an error category"},
  };
  return names;
}

// Names read where the scan cannot see them, which the section must list all the same.
const std::map<std::string, std::string, std::less<>>& readElsewhere() {
  static const std::map<std::string, std::string, std::less<>> names = {
      {"PWD", "set by the launcher as an interpolation variable"},
      {"WORKSPACE", "set by the launcher as an interpolation variable"},
      {"http_proxy", "read by libcurl"},
      {"https_proxy", "read by libcurl"},
      {"ALL_PROXY", "read by libcurl"},
      {"NO_PROXY", "read by libcurl"},
  };
  return names;
}

// Test helpers whose names do not say so.
const std::set<std::string, std::less<>>& testOnlySources() {
  static const std::set<std::string, std::less<>> files = {
      "pelorand/resolution/test_records.h",
      "vorn/launcher/test_project.cpp",
      "vorn/launcher/test_project.h",
  };
  return files;
}

bool identifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

struct Literal {
  std::string value;
  std::string callee;  // the function called with it, when it is an argument of a call
  int argument = -1;   // its position among the call's arguments, -1 when unknown
  std::size_t line = 0;
};

// The string literals of a C or C++ text with the call each is an argument of. Comments are
// skipped, character literals and digit separators do not start a string, and a raw string
// is one literal whatever it holds.
std::vector<Literal> literals(std::string_view text) {
  std::string code(text);  // the text with comments blanked, offsets kept
  struct Span {
    std::size_t begin, end, line;  // prefix start, one past the closing quote
    std::string value;
  };
  std::vector<Span> spans;
  std::size_t line = 1;
  std::size_t i = 0;
  auto blank = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to && k < code.size(); ++k) {
      if (code[k] != '\n') code[k] = ' ';
    }
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      const std::size_t end = std::min(text.find('\n', i), text.size());
      blank(i, end);
      i = end;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const std::size_t close = text.find("*/", i + 2);
      const std::size_t end = close == std::string_view::npos ? text.size() : close + 2;
      line += static_cast<std::size_t>(std::count(text.begin() + i, text.begin() + end, '\n'));
      blank(i, end);
      i = end;
    } else if (c == '\'') {
      std::size_t start = i;
      while (start > 0 && identifierChar(text[start - 1])) --start;
      if (start < i && std::isdigit(static_cast<unsigned char>(text[start])) != 0) {
        ++i;  // a digit separator: 1'000
        continue;
      }
      ++i;
      while (i < text.size() && text[i] != '\'' && text[i] != '\n') i += text[i] == '\\' ? 2 : 1;
      ++i;
    } else if (c == '"') {
      std::size_t start = i;
      while (start > 0 && identifierChar(text[start - 1])) --start;
      const std::string_view prefix = text.substr(start, i - start);
      if (prefix == "R" || prefix == "u8R" || prefix == "uR" || prefix == "UR" || prefix == "LR") {
        const std::size_t open = text.find('(', i);
        const std::string close = ")" + std::string(text.substr(i + 1, open - i - 1)) + "\"";
        const std::size_t end = text.find(close, open);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end + close.size();
        spans.push_back({start, stop, line, std::string(text.substr(open + 1, end - open - 1))});
        line += static_cast<std::size_t>(std::count(text.begin() + i, text.begin() + stop, '\n'));
        i = stop;
        continue;
      }
      std::size_t k = i + 1;
      while (k < text.size() && text[k] != '"' && text[k] != '\n') k += text[k] == '\\' ? 2 : 1;
      const std::size_t stop = std::min(k + 1, text.size());
      spans.push_back({start, stop, line, std::string(text.substr(i + 1, k - i - 1))});
      i = stop;
    } else {
      ++i;
    }
  }

  std::vector<Literal> out;
  for (std::size_t n = 0; n < spans.size(); ++n) {
    Literal literal{spans[n].value, "", -1, spans[n].line};
    std::size_t k = spans[n].begin;
    while (k > 0 && space(code[k - 1])) --k;
    if (k > 0 && code[k - 1] == '(') {
      std::size_t end = k - 1;
      while (end > 0 && space(code[end - 1])) --end;
      std::size_t begin = end;
      while (begin > 0 && (identifierChar(code[begin - 1]) || code[begin - 1] == ':')) --begin;
      literal.callee = code.substr(begin, end - begin);
      literal.argument = 0;
      // A static entry, `NeverDestroyed<util::EnvEntry> e("NAME", "name")`, is built as EnvEntry("NAME", "name").
      std::size_t type = begin;
      while (type > 0 && space(code[type - 1])) --type;
      if (std::string_view(code).substr(0, type).ends_with("EnvEntry>")) literal.callee = "EnvEntry";
    } else if (k > 0 && code[k - 1] == ',' && n > 0) {
      std::size_t before = k - 1;
      while (before > 0 && space(code[before - 1])) --before;
      if (before == spans[n - 1].end && out.back().argument >= 0) {
        literal.callee = out.back().callee;
        literal.argument = out.back().argument + 1;
      }
    }
    out.push_back(std::move(literal));
  }
  return out;
}

bool readerArgument(const Literal& literal) {
  const std::string_view callee = literal.callee;
  const std::size_t colon = callee.rfind(':');
  const std::string_view last = colon == std::string_view::npos ? callee : callee.substr(colon + 1);
  if (last == "EnvEntry") return literal.argument == 0 || literal.argument == 1;
  if (literal.argument != 0) return false;
  if (callee == "SystemProperties::get" || callee.ends_with("::SystemProperties::get")) return true;
  return last == "getenv" || last == "secure_getenv" || last == "processEnv" || last == "env" || last == "prop" ||
         last == "loadVornConfig";
}

// The shape of our own settings' names.
bool ownSetting(std::string_view name) {
  for (std::string_view prefix : {"PELORAND_", "VORN_", "BRONDEL_", "XDG_", "JAVA_", "JDK_"}) {
    if (!name.starts_with(prefix)) continue;
    return std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
  }
  for (std::string_view prefix : {"pelorand.", "vorn.", "brondel."}) {
    if (!name.starts_with(prefix)) continue;
    std::size_t start = 0;
    while (start <= name.size()) {
      const std::size_t dot = std::min(name.find('.', start), name.size());
      const std::string_view segment = name.substr(start, dot - start);
      if (segment.empty() || segment[0] < 'a' || segment[0] > 'z') return false;
      for (char c : segment) {
        if (!identifierChar(c) && c != '-') return false;
      }
      start = dot + 1;
    }
    return true;
  }
  return false;
}

// The setting names a text reads, each with the line of its first read.
std::map<std::string, std::size_t> readNames(std::string_view text) {
  std::map<std::string, std::size_t> names;
  for (const Literal& literal : literals(text)) {
    if (literal.value.empty()) continue;
    if (readerArgument(literal) || ownSetting(literal.value)) names.emplace(literal.value, literal.line);
  }
  return names;
}

bool productionSource(const fs::path& relative) {
  const std::string text = relative.generic_string();
  for (std::string_view folder : {"/fuzz/", "/bench/", "/testdata/"}) {
    if (text.find(folder) != std::string::npos) return false;
  }
  const std::string extension = relative.extension().string();
  if (extension != ".h" && extension != ".hpp" && extension != ".cpp" && extension != ".cc" && extension != ".c") return false;
  const std::string stem = relative.stem().string();
  if (stem.ends_with("_test") || relative.filename().string().find("test_support") != std::string::npos) return false;
  return !testOnlySources().contains(text);
}

struct Scan {
  std::size_t files = 0;
  std::map<std::string, std::string> names;  // name -> "file:line" of a read
};

const Scan& sourceScan() {
  static const Scan scan = [] {
    Scan s;
    const fs::path root = VORN_SOURCE_DIR;
    for (std::string_view top : {"pelorand", "vorn", "brondel"}) {
      for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
        if (!entry.is_regular_file()) continue;
        const fs::path relative = fs::relative(entry.path(), root);
        if (!productionSource(relative)) continue;
        ++s.files;
        for (const auto& [name, line] : readNames(readFile(entry.path()))) {
          s.names.emplace(name, relative.generic_string() + ":" + std::to_string(line));
        }
      }
    }
    return s;
  }();
  return scan;
}

// The lines of the level-2 section `heading`, without the heading.
std::vector<std::string> sectionLines(std::string_view readme, std::string_view heading) {
  std::vector<std::string> lines;
  bool inside = false;
  std::size_t start = 0;
  while (start < readme.size()) {
    const std::size_t end = std::min(readme.find('\n', start), readme.size());
    const std::string_view line = readme.substr(start, end - start);
    start = end + 1;
    if (line.starts_with("## ")) {
      inside = line == heading;
      continue;
    }
    if (inside) lines.emplace_back(line);
  }
  return lines;
}

// The names of a section's entries: the words of the code spans in the first cell of every
// table row ("-Dname=value" gives the name).
std::set<std::string, std::less<>> entryNames(const std::vector<std::string>& lines) {
  std::set<std::string, std::less<>> names;
  for (const std::string& line : lines) {
    if (!line.starts_with("|")) continue;
    const std::size_t cellEnd = line.find('|', 1);
    const std::string cell = line.substr(1, cellEnd == std::string::npos ? std::string::npos : cellEnd - 1);
    bool code = false;
    std::string word;
    auto flush = [&] {
      std::string_view name = word;
      if (name.starts_with("-D") && name.size() > 2) name.remove_prefix(2);
      if (!name.empty()) names.emplace(name);
      word.clear();
    };
    for (char c : cell) {
      if (c == '`') {
        flush();
        code = !code;
      } else if (code && (identifierChar(c) || c == '.' || c == '-')) {
        word += c;
      } else {
        flush();
      }
    }
    flush();
  }
  return names;
}

std::set<std::string, std::less<>> readmeEntryNames() {
  return entryNames(sectionLines(readFile(fs::path(VORN_SOURCE_DIR) / "README.md"), "## Configuration"));
}

TEST(ReadmeSettingsScan, FindsTheNamesEachFormOfReadGives) {
  struct Case {
    const char* code;
    std::set<std::string> names;
  };
  const Case cases[] = {
      {R"(const char* v = std::getenv("A_B");)", {"A_B"}},
      {R"(auto p = util::SystemProperties::get("x.y");)", {"x.y"}},
      {R"(static const os::NeverDestroyed<util::EnvEntry> e("E_F", "e.f");)", {"E_F", "e.f"}},
      {R"(EnvEntry(
            "SPLIT",
            "split.prop"))",
       {"SPLIT", "split.prop"}},
      {R"(if (env("CI")) return false; return prop("http.maxRedirects") || processEnv("P_Q");)",
       {"CI", "http.maxRedirects", "P_Q"}},
      {R"(vars.insert_or_assign("VORN_NEW", x); text("JDK_JAVA_OPTIONS"); xdg("XDG_STATE_HOME", ".state");)",
       {"VORN_NEW", "JDK_JAVA_OPTIONS", "XDG_STATE_HOME"}},
      {R"(get("pelorand.new-setting"); matching("VORN_");)", {"pelorand.new-setting", "VORN_"}},
      {R"(return loadVornConfig("vorn-new-key");)", {"vorn-new-key"}},
      // What is no read: another argument, a computed name, a message, a class name.
      {R"(f(a, "HOME"); getenv(name.c_str()); throw Error("PELORAND oops"); run("vorn.daemon.VornDaemonMain");)", {}},
      {R"(make("pelorand.error.conflict.StrictRule"); set("OTHER_NAME", v); getenv(""))", {}},
      // Comments, raw strings, character literals and digit separators hide nothing and
      // invent nothing.
      {R"(// getenv("IN_LINE_COMMENT")
          /* getenv("IN_BLOCK")
             EnvEntry("X", "y") */ getenv("AFTER_COMMENTS");)",
       {"AFTER_COMMENTS"}},
      {R"(url("https://host/x"); getenv("AFTER_URL");)", {"AFTER_URL"}},
      {"auto raw = R\"(getenv(\"IN_RAW\") \")\"; getenv(\"AFTER_RAW\");", {"AFTER_RAW"}},
      {R"(char q = '"'; int n = 1'000'000; getenv("AFTER_CHARS");)", {"AFTER_CHARS"}},
  };
  for (const Case& c : cases) {
    std::set<std::string> found;
    for (const auto& [name, line] : readNames(c.code)) found.insert(name);
    EXPECT_EQ(found, c.names) << c.code;
  }
}

TEST(ReadmeSettingsScan, CountsLinesAcrossCommentsAndRawStrings) {
  const auto names = readNames("/* one\ntwo */\nR\"(a\nb)\";\n// x\ngetenv(\"ON_LINE_SIX\");\n");
  ASSERT_TRUE(names.contains("ON_LINE_SIX"));
  EXPECT_EQ(names.at("ON_LINE_SIX"), 6u);
}

TEST(ReadmeSettingsScan, TakesEntryNamesFromTheFirstCellOfTheSectionsRows) {
  const std::string readme =
      "## Before\n"
      "| `BEFORE_SECTION` | x |\n"
      "## Configuration\n"
      "Prose mentions `IN_PROSE` and `-Dprose.prop`.\n"
      "| setting | default | what it does |\n"
      "| --- | --- | --- |\n"
      "| `PELORAND_A`, `-Dpelorand.a` | `OTHER_CELL` | also `OTHER_CELL2` |\n"
      "| `-DVORN_…=…` | none | |\n"
      "| `VORN_LOCAL_TEST_OVERRIDE_<ORG>_<NAME>` | | |\n"
      "### Subsection\n"
      "| `SUB_ROW` | | |\n"
      "## After\n"
      "| `AFTER_SECTION` | |\n";
  const auto names = entryNames(sectionLines(readme, "## Configuration"));
  const std::set<std::string, std::less<>> expected = {"PELORAND_A", "pelorand.a", "VORN_", "VORN_LOCAL_TEST_OVERRIDE_",
                                                      "ORG", "_", "NAME", "SUB_ROW"};
  EXPECT_EQ(names, expected);
}

TEST(ReadmeSettingsScan, ReachesTheProductionSources) {
  const Scan& scan = sourceScan();
  EXPECT_GT(scan.files, 100u);
  // One name for each way of reading, so that a scan which lost one fails here.
  for (std::string_view name : {"PELORAND_CACHE", "pelorand.cache", "VORN_OUTPUT_DIR", "pelorand.structure-lock-retry-count",
                                "pelorand.parallel-download-count", "CI", "XDG_DATA_HOME", "JAVA_HOME"}) {
    EXPECT_TRUE(scan.names.contains(std::string(name))) << name;
  }
  for (const auto& [name, where] : scan.names) {
    EXPECT_FALSE(where.find("_test.") != std::string::npos) << name << " found in a test: " << where;
  }
}

TEST(ReadmeConfiguration, NamesEverySettingTheCodeReads) {
  const auto documented = readmeEntryNames();
  ASSERT_FALSE(documented.empty()) << "README.md has no \"## Configuration\" section with table rows";
  std::string missing;
  for (const auto& [name, where] : sourceScan().names) {
    if (notSettings().contains(name) || documented.contains(name)) continue;
    missing += "\n  " + name + " (read at " + where + ")";
  }
  for (const auto& [name, reason] : readElsewhere()) {
    if (!documented.contains(name)) missing += "\n  " + name + " (" + reason + ")";
  }
  EXPECT_TRUE(missing.empty()) << "README.md's Configuration section has no row for:" << missing
                               << "\nAdd a row whose first cell names it, or list it in notSettings() with the reason.";
}

TEST(ReadmeConfiguration, NamesNoSettingOfOursThatTheCodeNoLongerReads) {
  std::string stale;
  for (const std::string& name : readmeEntryNames()) {
    if (ownSetting(name) && !sourceScan().names.contains(name)) stale += "\n  " + name;
  }
  EXPECT_TRUE(stale.empty()) << "README.md's Configuration section lists settings that no production source reads:"
                             << stale;
}

TEST(ReadmeConfiguration, LeavesOutOnlyNamesTheCodeStillReads) {
  for (const auto& [name, reason] : notSettings()) {
    EXPECT_TRUE(sourceScan().names.contains(name)) << name << " is no longer read; drop it from notSettings()";
  }
}

}  // namespace
}  // namespace testing_support
