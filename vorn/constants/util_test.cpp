/*
 * Checks interpolation, build header extraction and line splitting through the public Util
 * functions. Interpolation and splitting run on in-memory texts, while the header tests write real
 * files into temporary folders, so the read and its failure path are covered too. Failure cases
 * call ADD_FAILURE right after the call that should throw, so a missing exception is reported.
 */
#include "vorn/constants/util.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace vorn::constants {
namespace {

using ::testing::HasSubstr;

// "DOLLAR" holds a reference and a backslash to show that inserted values are neither scanned
// again nor unescaped. "EMPTY" is set but empty, which must not count as missing.
const pelorand::os::EnvVars kVars = {
    {"HOME", "/home/u"}, {"A", "1"}, {"A_B2", "x"}, {"DOLLAR", "a$HOME\\b"}, {"EMPTY", ""},
};

struct InterpolationCase {
  std::string input;
  std::string expected;
};

// The default handler is in force, so a literal form wrongly taken for a reference to an unset
// name would throw instead of merely comparing unequal.
TEST(InterpolateEnvVars, ReferenceForms) {
  const InterpolationCase cases[] = {
      {"-Dx=$HOME", "-Dx=/home/u"},
      {"${HOME}/x", "/home/u/x"},
      {"$$HOME", "$HOME"},
      {"$${HOME}", "${HOME}"},
      {"${$}", "$"},
      {"$$", "$"},
      {"$home", "$home"},
      {"$1", "$1"},
      {"$", "$"},
      {"a$", "a$"},
      {"${", "${"},
      {"${HOME", "${HOME"},
      {"${home}", "${home}"},
      {"${}", "${}"},
      {"$A_B2.$A", "x.1"},
      {"$A_B2c", "xc"},          // the name stops at the first lower-case letter
      {"${A}B", "1B"},
      {"$DOLLAR", "a$HOME\\b"},  // values are inserted literally and not scanned again
      {"[$EMPTY]", "[]"},
      {"no refs at all", "no refs at all"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Util::interpolateEnvVars(c.input, kVars), c.expected) << c.input;
  }
}

TEST(InterpolateEnvVars, MissingVariable) {
  for (std::string input : {"$UNSET_VAR", "${UNSET_VAR}", "x $UNSET_VAR y"}) {
    try {
      Util::interpolateEnvVars(input, kVars);
      ADD_FAILURE() << "no failure for " << input;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Cannot interpolate missing env var 'UNSET_VAR'");
    }
  }
  // The handler receives the bare name in both forms, without the dollar sign or braces, and its
  // result takes the place of the whole reference.
  auto handler = [](std::string_view name) { return "<" + std::string(name) + ">"; };
  EXPECT_EQ(Util::interpolateEnvVars("$NOPE/${ALSO}", kVars, handler), "<NOPE>/<ALSO>");
}

struct HeaderCase {
  std::string fileName;
  std::string content;
  std::string expected;  // the header, or the error message when `fails`
  bool fails = false;
};

// The second case mixes all three line ends, and "//|   b" keeps two of its three spaces because
// only the four-character prefix is removed. Reported line indexes count from 0.
TEST(ReadBuildHeader, HeadersAndErrors) {
  const HeaderCase cases[] = {
      {"build.vorn", "//| a: 1\n//| b: [x]\nobject x\n", "a: 1\nb: [x]"},
      {"build.vorn", "//| a: 1\r\n//|\r//|   b\n", "a: 1\n\n  b"},
      {"build.vorn", "object x\n", ""},
      {"build.vorn", "", ""},
      {"build.sc", "//| k: v", "k: v"},
      {"build.vorn", "//|x\n",
       "Invalid YAML header comment at build.vorn:0: //|x\nYAML header comments must start with `//| ` with a newline "
       "separating the `|` and the data on the right",
       true},
      {"build.vorn", "//| a: 1\nobject x\n//| b: 2\n",
       "Invalid YAML header comment at build.vorn:2: //| b: 2\nYAML header comments can only occur at the start of the file",
       true},
      {"build.vorn", "\n//| a: 1\n",
       "Invalid YAML header comment at build.vorn:1: //| a: 1\nYAML header comments can only occur at the start of the file",
       true},
      {"other.vorn", "//| a: 1\n",
       "Invalid YAML header comment at other.vorn:0: //| a: 1\nYAML header can only be defined in the `build.vorn` file, "
       "not `other.vorn`",
       true},
  };
  for (const auto& c : cases) {
    // A new folder for each case keeps files of the same name apart.
    testing_support::TempDir dir;
    auto file = dir.write(c.fileName, c.content);
    if (!c.fails) {
      // "build.sc" is accepted as well, since the reader tests only for the "build." prefix.
      EXPECT_EQ(Util::readBuildHeader(file, c.fileName), c.expected) << c.content;
      continue;
    }
    try {
      Util::readBuildHeader(file, c.fileName);
      ADD_FAILURE() << "no failure for " << c.content;
    } catch (const BuildHeaderError& e) {
      EXPECT_EQ(e.what(), c.expected);
    }
  }
}

TEST(ReadBuildHeader, UnreadableFileFailsWithItsPath) {
  testing_support::TempDir dir;
  // A folder under the build file's name exists but cannot be read as a file, which reaches the
  // read failure without changing permissions.
  std::filesystem::create_directory(dir / "build.vorn");
  // BuildHeaderError derives from std::runtime_error, so its handler must come first or the wrong
  // error type would pass unnoticed.
  try {
    Util::readBuildHeader(dir / "build.vorn", "build.vorn");
    ADD_FAILURE() << "a folder read as a build file";
  } catch (const BuildHeaderError&) {
    ADD_FAILURE() << "not a header error";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr((dir / "build.vorn").string()));
  }
}

TEST(SplitLines, LineEnds) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(Util::splitLines("a\nb\r\nc\rd"), (V{"a", "b", "c", "d"}));
  EXPECT_EQ(Util::splitLines("a\n"), (V{"a"}));
  // The second line end closes an empty line; nothing is added for the text after it.
  EXPECT_EQ(Util::splitLines("a\n\n"), (V{"a", ""}));
  EXPECT_EQ(Util::splitLines(""), V{});
}

}  // namespace
}  // namespace vorn::constants
