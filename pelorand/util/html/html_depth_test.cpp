#include "pelorand/util/html/html_depth.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelorand::util {
namespace {

TEST(HtmlOpenElementDepth, CountsTheElementsLeftOpen) {
  struct Case {
    const char* page;
    std::size_t depth;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"plain text < 3 and a > b", 0},
      {"<div><span><b>x</b></span></div>", 3},
      {"<DIV><Span></sPAN></div><div>", 2},
      {"<div><div></div><div></div></div>", 2},
      // An end tag closes the nearest open element of its name and every one above it.
      {"<b><i><u></b><div><div><div><div>", 4},
      // An end tag with no open element of its name changes nothing.
      {"<div></span></p><div>", 2},
      // Void elements and those with optional end tags never stay open.
      {"<br><img src=x><hr><input><meta><link><li><p><td><tr><dd><option><html><body>", 0},
      // "/>" is ignored on HTML elements, as browsers do, but closes inside svg and math.
      {"<div/><div/>", 2},
      {"<svg><path/><path/><g/></svg>", 1},
      {"<math><mi/><mi/></math><div/><div/>", 2},
      // Markup inside attribute values, comments, declarations and raw text holds no tags.
      {"<a title='<div><div>' href=\"<b>\">x</a>", 1},
      {"<!DOCTYPE html><!-- <div><div> --><?pi <div>?><div>", 1},
      {"<script>if (a <b) '<div>'</script><div>", 1},
      {"<style><div></STYLE ><div>", 1},
      {"<textarea><div><div></textarea>", 0},
      {"<title><b></b><i>", 0},
      {"<plaintext><div><div><div>", 0},
      // Unfinished markup at the end.
      {"<div><span", 2},
      {"<div><a href='never closed>", 2},
      {"<!-- never closed <div>", 0},
      {"<div></", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(htmlOpenElementDepth(c.page, 1000), c.depth) << c.page;
  }
}

TEST(HtmlOpenElementDepth, StopsJustPastTheLimit) {
  std::string page;
  for (int i = 0; i < 50; ++i) page += "<section>";
  EXPECT_EQ(htmlOpenElementDepth(page, 10), 11u);
  EXPECT_EQ(htmlOpenElementDepth(page, 50), 50u);
}

}  // namespace
}  // namespace pelorand::util
