/*
 * Checks the way from a listing page to its entries: raw links taken from lenient HTML, refusal of
 * pages that are too deep or too large, and reduction of links to directory and file names. Pages
 * are built in memory, except in the last test, which reads saved listings from the test data
 * folder. Expected successes go through ok, which records a refusal as a test failure; expected
 * refusals are checked on the returned std::expected itself.
 */
#include "pelorand/util/html/web_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace pelorand::util {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The trailing slash matters: stripping this from kUrl + "1.0/" leaves "1.0/", while a URL without
// it would leave "/1.0/", which is dropped for its leading slash.
const std::string kUrl = "https://repo.example.com/maven2/org/demo/";

// The entries, failing the test when the page was refused.
std::vector<std::string> ok(const std::expected<std::vector<std::string>, std::string>& entries) {
  // ADD_FAILURE is used because the ASSERT macros return void and cannot stand in a function with
  // a result. It also keeps a refused page from passing as an empty listing.
  if (!entries) {
    ADD_FAILURE() << "refused: " << entries.error();
    return {};
  }
  return *entries;
}

// The hrefs go in unescaped, so one holding a double quote would end the attribute early, and an
// ampersand might be read as a character reference.
std::string pageOf(const std::vector<std::string>& hrefs) {
  std::string page = "<html><body><pre>";
  for (const std::string& href : hrefs) page += "<a href=\"" + href + "\">x</a>\n";
  return page + "</pre></body></html>";
}

TEST(WebPage, RawLinksInDocumentOrderWithLenientParsing) {
  // An "a" element cannot hold another, so the parser closes the outer one when "inner" starts,
  // and both still come out in source order. A missing href and an empty one both give "", and the
  // link inside the template is found because the walk enters template nodes too.
  const std::string page =
      "<HTML><BODY><A HREF=\"up/\">u</A><div><a href='a&amp;b'>x<a href=\"inner\">i</a></a>"
      "<a>no href</a><a href=\"\">empty</a><p><a hReF=x.jar>unquoted</div>"
      "<template><a href=\"t\"></a></template>";
  EXPECT_THAT(ok(WebPageCompatibility::listWebPageRawElements(page)),
              ElementsAre("up/", "a&b", "inner", "", "", "x.jar", "t"));
  EXPECT_THAT(ok(WebPageCompatibility::listWebPageRawElements("")), IsEmpty());
  EXPECT_THAT(ok(WebPageCompatibility::listWebPageRawElements("<p>no links</p>")), IsEmpty());
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Tree building is quadratic in the nesting, so deep or huge pages are refused before
// parsing; a page right at the limits still gives its links.
TEST(WebPage, DeepOrHugePagesAreRefusedAsUnparsable) {
  const std::string link = "<a href='deep.jar'>d</a>";
  std::string unclosedBold;
  for (int i = 0; i < 1000; ++i) unclosedBold += "<b id=" + std::to_string(i) + ">";
  struct Case {
    const char* name;
    std::string page;
    const char* refusal;  // nullptr: parsed
  };
  // The link itself counts as an open element: 999 divs plus the link reach exactly 1000 and pass,
  // 1000 divs plus the link reach 1001 and are refused. The link text is 24 bytes long, so padding
  // it with 16 MiB - 24 spaces gives exactly 16777216 bytes, still allowed, and one space more is
  // refused.
  const std::vector<Case> cases = {
      {"a link inside 999 divs", repeat("<div>", 999) + link, nullptr},
      {"a link inside 1000 divs", repeat("<div>", 1000) + link, "nests elements more than 1000 deep"},
      {"closed divs in a row", repeat("<div><div></div></div>", 5000) + link, nullptr},
      {"unclosed bold with attributes", unclosedBold + link, "nests elements more than 1000 deep"},
      {"nested divs and spans", repeat("<div><span>", 5000) + link, "nests elements more than 1000 deep"},
      {"divs left open by self-closing syntax", repeat("<div/>", 1000) + link, "nests elements"},
      {"list items and paragraphs", repeat("<li><p><td><br><img src=x>", 5000) + link, nullptr},
      {"page just below 16 MiB", link + std::string((16u << 20) - 24, ' '), nullptr},
      {"page above 16 MiB", link + std::string((16u << 20) - 23, ' '), "is larger than 16777216 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto entries = WebPage::listElements(kUrl, c.page);
    if (c.refusal == nullptr) {
      EXPECT_THAT(ok(entries), ElementsAre("deep.jar"));
      continue;
    }
    // Fatal, because calling error() on a result that holds entries is undefined behaviour.
    ASSERT_FALSE(entries.has_value());
    EXPECT_THAT(entries.error(), ::testing::HasSubstr(c.refusal));
    EXPECT_FALSE(WebPage::listDirectories(kUrl, c.page).has_value());
    EXPECT_FALSE(WebPage::listFiles(kUrl, c.page).has_value());
    EXPECT_FALSE(WebPageCompatibility::listWebPageRawElements(c.page).has_value());
  }
}

TEST(WebPage, EntriesFromLinks) {
  struct Case {
    const char* name;
    std::string url;
    std::vector<std::string> hrefs;
    std::vector<std::string> elements;
  };
  // A name survives when its first '/' is also its last character, so "a//" fails: its first slash
  // is at 1 but its last character is at 2. Emptiness is tested before the URL is stripped, which
  // is why an empty href is dropped while a link equal to the page URL yields the entry "".
  const std::vector<Case> cases = {
      {"relative names", kUrl, {"1.0/", "demo-1.0.jar"}, {"1.0/", "demo-1.0.jar"}},
      {"navigation links", kUrl, {"../", "./", ".", "..", "/"}, {}},
      {"inner and leading slashes", kUrl, {"a/b/", "a//", "/abs/", "/x", "a/b"}, {}},
      {"absolute link repeating the page url", kUrl, {kUrl + "1.0/", kUrl + "f.pom"},
       {"1.0/", "f.pom"}},
      {"exactly the page url", kUrl, {kUrl}, {""}},
      {"page url and colon", kUrl, {kUrl + ":", kUrl + ":name/", ":x"}, {"", "name/", "x"}},
      {"only one colon is stripped", kUrl, {"::x"}, {":x"}},
      {"another host", kUrl, {"https://other.example.com/1.0/"}, {}},
      {"url differing in case", kUrl, {"https://REPO.example.com/maven2/org/demo/1.0/"}, {}},
      {"url without trailing slash", "https://repo.example.com/maven2/org/demo",
       {"https://repo.example.com/maven2/org/demo/1.0/"}, {}},
      {"query-only links", kUrl, {"?C=N;O=D", "?C=M;O=A"}, {"?C=N;O=D", "?C=M;O=A"}},
      {"percent escapes stay", kUrl, {"with%20space/"}, {"with%20space/"}},
      {"duplicates stay", kUrl, {"1.0/", "1.0/"}, {"1.0/", "1.0/"}},
      {"empty links", kUrl, {""}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string page = pageOf(c.hrefs);
    EXPECT_EQ(ok(WebPage::listElements(c.url, page)), c.elements);
    // The expected split is derived from the expected elements, so each lands in exactly one list:
    // "1.0/" becomes the directory "1.0", and the empty entry counts as a file.
    std::vector<std::string> dirs;
    std::vector<std::string> files;
    for (const std::string& e : c.elements) {
      if (e.ends_with('/')) {
        dirs.push_back(e.substr(0, e.size() - 1));
      } else {
        files.push_back(e);
      }
    }
    EXPECT_EQ(ok(WebPage::listDirectories(c.url, page)), dirs);
    EXPECT_EQ(ok(WebPage::listFiles(c.url, page)), files);
  }
}

// Pages saved from real servers listing one folder holding 1.0/, 1.1/, 2.0-RC1/,
// "with space/", maven-metadata.xml, maven-metadata.xml.sha1 and "read&me.txt".
TEST(WebPage, ListingsOfRealServers) {
  const std::string url = "http://127.0.0.1:8080/repo/org/example/demo/";
  // Percent escapes are kept as the server wrote them, since only character references are
  // decoded, and that by the HTML parser.
  const std::vector<std::string> dirs = {"1.0", "1.1", "2.0-RC1", "with%20space"};
  const std::vector<std::string> files = {"maven-metadata.xml", "maven-metadata.xml.sha1",
                                          "read%26me.txt"};
  struct Case {
    const char* file;
    std::vector<std::string> dirs;
    std::vector<std::string> files;
  };
  const std::vector<Case> cases = {
      {"nginx_autoindex.html", dirs, files},
      {"python_http_server.html", dirs, files},
      // Apache names files by their text ("read&amp;me.txt"), sorts folders in among the
      // files and heads the table with query-only column-sort links.
      {"apache_autoindex.html",
       {"1.0", "1.1", "2.0-RC1", "with%20space"},
       {"?C=N;O=D", "?C=M;O=A", "?C=S;O=A", "?C=D;O=A", "maven-metadata.xml",
        "maven-metadata.xml.sha1", "read&me.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string page = testing_support::readFile(std::string(VORN_TESTDATA) + "/listing/" + c.file);
    EXPECT_EQ(ok(WebPage::listDirectories(url, page)), c.dirs);
    EXPECT_EQ(ok(WebPage::listFiles(url, page)), c.files);
  }
}

}  // namespace
}  // namespace pelorand::util
