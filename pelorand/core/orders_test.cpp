/*
 * Checks the closure of configuration maps against a table of inputs and complete expected
 * results. `configs` and `set` turn plain strings into the library's types to keep the rows
 * readable. Whole maps are compared, so a surplus key fails a row just as a missing parent does.
 */
#include "pelorand/core/orders.h"

#include <gtest/gtest.h>

namespace pelorand::core {
namespace {

Orders::ConfigurationMap configs(std::initializer_list<std::pair<const char*, std::vector<const char*>>> entries) {
  Orders::ConfigurationMap out;
  for (const auto& [k, vs] : entries) {
    std::vector<Configuration> parents;
    for (const char* v : vs) parents.emplace_back(v);
    // `emplace` keeps the first entry if a key is listed twice in a row.
    out.emplace(Configuration(k), std::move(parents));
  }
  return out;
}
std::set<Configuration> set(std::initializer_list<const char*> names) {
  std::set<Configuration> out;
  for (const char* n : names) out.emplace(n);
  return out;
}

TEST(Orders, AllConfigurationsTable) {
  struct Case {
    const char* what;
    Orders::ConfigurationMap input;
    Orders::Closure want;
  };
  // In "cycle", starting at a includes a, then b, then meets a again and drops it, which leaves
  // nothing pending. In "unknown parents", compile and provided appear inside the result for
  // runtime but get no result of their own, as they are not keys of the input.
  const std::vector<Case> cases = {
      {"maven",
       configs({{"compile", {}}, {"runtime", {"compile"}}, {"default", {"runtime"}}, {"test", {"runtime"}}}),
       {{Configuration("compile"), set({"compile"})},
        {Configuration("runtime"), set({"runtime", "compile"})},
        {Configuration("default"), set({"default", "runtime", "compile"})},
        {Configuration("test"), set({"test", "runtime", "compile"})}}},
      {"cycle",
       configs({{"a", {"b"}}, {"b", {"a"}}}),
       {{Configuration("a"), set({"a", "b"})}, {Configuration("b"), set({"a", "b"})}}},
      {"self", configs({{"a", {"a"}}}), {{Configuration("a"), set({"a"})}}},
      {"unknown parents", configs({{"runtime", {"compile", "provided"}}}),
       {{Configuration("runtime"), set({"runtime", "compile", "provided"})}}},
      {"no parents", configs({{"x", {}}}), {{Configuration("x"), set({"x"})}}},
      {"empty", {}, {}},
      {"diamond",
       configs({{"d", {"b", "c"}}, {"b", {"a"}}, {"c", {"a"}}, {"a", {}}}),
       {{Configuration("a"), set({"a"})},
        {Configuration("b"), set({"b", "a"})},
        {Configuration("c"), set({"c", "a"})},
        {Configuration("d"), set({"d", "b", "c", "a"})}}},
      {"listed twice", configs({{"a", {"b", "b"}}, {"b", {}}}),
       {{Configuration("a"), set({"a", "b"})}, {Configuration("b"), set({"b"})}}},
  };
  for (const auto& c : cases) EXPECT_EQ(Orders::allConfigurations0(c.input), c.want) << c.what;
}

}  // namespace
}  // namespace pelorand::core
