// The JDK as a test oracle: runs the oracle program built from
// pelorand/credentials/testdata/oracle/JdkOracle.java on a fixture file and returns its
// output lines. Texts travel as "x" followed by their UTF-8 bytes in hexadecimal, "null"
// for none, so that both sides print them alike.
//
//   auto lines = testing_support::runJdkOracle(JDK_ORACLE_JAVA, JDK_ORACLE_JAR, "mirrors", path);
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

inline std::string oracleHex(const std::optional<std::string>& s) {
  if (!s) return "null";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "x";
  for (unsigned char c : *s) {
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out;
}

inline std::vector<std::string> runJdkOracle(const std::string& java, const std::string& jar, const std::string& mode,
                                             const std::string& file) {
  const std::string command = "'" + java + "' -cp '" + jar + "' JdkOracle " + mode + " '" + file + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr) << command;
  if (pipe == nullptr) return {};
  std::string text;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << command;
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace testing_support
