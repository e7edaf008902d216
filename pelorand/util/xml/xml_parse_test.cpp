/*
 * Feeds small hand-written documents to the streaming and the tree parse and compares the events,
 * the tree or the error text with literal expectations. Handlers derived from SaxHandler record,
 * count or throw, so that the order of events and the point where a parse stops become visible.
 * The safety tests plant a file watch and a loopback listener, run hostile documents past both,
 * and ask afterwards whether either was touched. Captures of standard error have to be opened and
 * closed in pairs, and the process-wide exception switch is tried only in child processes.
 */
#include "pelorand/util/xml/xml_parse.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pelorand/util/props/system_properties.h"
#include "testing/temp_dir.h"

namespace pelorand::util {
namespace {

using compatibility::xmlParseDom;
using compatibility::xmlParseSax;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Writes events as "<name", "text" and ">name", with the pieces of one run of text joined.
class RecordingHandler : public SaxHandler {
 public:
  void startElement(std::string_view name) override { events.push_back("<" + std::string(name)); }
  // A parser may deliver one run of text in several calls. The leading quote marks a text entry,
  // since names start with < or >, so a piece is appended while the last entry is text: "t" and
  // then "u<&>" give the single event "'tu<&>".
  void characters(const char* chars, std::size_t start, std::size_t length) override {
    const std::string_view piece(chars + start, length);
    if (events.empty() || !events.back().starts_with("'")) events.push_back("'");
    events.back() += piece;
  }
  void endElement(std::string_view name) override { events.push_back(">" + std::string(name)); }

  std::vector<std::string> events;
};

TEST(XmlParseSax, DeliversNamesAsWrittenTextAndCdataButNoAttributes) {
  RecordingHandler h;
  // The reference type compiles only because the template overload gives back the handler's own
  // type and not SaxHandler&.
  RecordingHandler& returned =
      xmlParseSax("<p:a xmlns:p='urn:p' x='1'>t<![CDATA[u<&>]]></p:a>", h);
  EXPECT_EQ(&returned, &h);
  EXPECT_THAT(h.events, ElementsAre("<p:a", "'tu<&>", ">p:a"));
}

TEST(XmlParseSax, UndeclaredPrefixesAreFineWithoutNamespaceProcessing) {
  RecordingHandler h;
  // The prefix pom is bound nowhere, which a namespace-aware parse would reject.
  xmlParseSax("<pom:project><pom:x/></pom:project>", h);
  EXPECT_THAT(h.events, ElementsAre("<pom:project", "<pom:x", ">pom:x", ">pom:project"));
}

TEST(XmlParseSax, DecodesReferencesAndKeepsWhitespace) {
  RecordingHandler h;
  xmlParseSax("<a> &amp;&lt;&gt;&quot;&apos;&#65;&nbsp;&eacute; <b/>\n</a>", h);
  // The no-break space and the e-acute arrive as the UTF-8 pairs C2 A0 and C3 A9. The line break
  // after <b/> is a text event of its own because ">b" stands between the two runs.
  EXPECT_THAT(h.events, ElementsAre("<a", "' &<>\"'A\xC2\xA0\xC3\xA9 ", "<b", ">b", "'\n", ">a"));
}

TEST(XmlParseSax, InternalSubsetEntitiesAreDeclaredAndDecoded) {
  RecordingHandler h;
  xmlParseSax("<!DOCTYPE a [ <!ENTITY who \"world &amp; more\"> ]><a>hello &who;</a>", h);
  // The &amp; inside the entity's value is decoded too, and the expansion joins the literal "hello
  // " in one run.
  EXPECT_THAT(h.events, ElementsAre("<a", "'hello world & more", ">a"));
}

TEST(XmlParseSax, CommentsAndProcessingInstructionsAreNotDelivered) {
  RecordingHandler h;
  xmlParseSax("<?xml version='1.0'?><!-- c --><a><!-- d --><?pi x?>t</a>", h);
  EXPECT_THAT(h.events, ElementsAre("<a", "'t", ">a"));
}

TEST(XmlParseSax, DeclaredEncodingIsNotUsedToDecode) {
  RecordingHandler h;
  xmlParseSax("<?xml version='1.0' encoding='ISO-8859-1'?><a>\xC3\xA9</a>", h);
  // Read as ISO-8859-1 the two bytes would be two characters and come out as four bytes of UTF-8;
  // they pass through as one e-acute instead.
  EXPECT_THAT(h.events, ElementsAre("<a", "'\xC3\xA9", ">a"));
}

TEST(XmlParseSax, MalformedInputRaisesAfterTheEventsBeforeTheError) {
  struct Case {
    const char* text;
    std::vector<std::string> eventsBefore;
    const char* message;
  };
  // Entity names are case-sensitive, so &EACUTE; fails where &eacute; decodes, and &sup2; is not
  // among the known names. With junk after the root, the whole root element has been delivered
  // before the error.
  const std::vector<Case> cases = {
      {"", {}, "no element found"},
      {"<a><b></a>", {"<a", "<b"}, "mismatched tag"},
      {"<a>&sup2;</a>", {"<a"}, "undefined entity"},
      {"<a>&EACUTE;</a>", {"<a"}, "undefined entity"},
      {"<a>x</a><b/>", {"<a", "'x", ">a"}, "junk after document element"},
      {"<a>\xFF</a>", {"<a"}, "not well-formed (invalid token)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RecordingHandler h;
    ::testing::internal::CaptureStderr();
    try {
      xmlParseSax(c.text, h);
      ADD_FAILURE() << "parsed";
    } catch (const XmlParseError& e) {
      EXPECT_EQ(e.message(), c.message);
      EXPECT_THAT(e.what(), HasSubstr(c.message));
      EXPECT_TRUE(e.line().has_value());
    }
    // The capture is ended in every round, whether or not the parse threw, because googletest
    // allows one capture of a stream at a time.
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, StartsWith("[Fatal Error] :"));
    EXPECT_THAT(err, HasSubstr(c.message));
    EXPECT_EQ(h.events, c.eventsBefore);
  }
}

TEST(XmlParseSax, HandlerFailureEndsTheParseAndPropagatesUnchanged) {
  struct Boom : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  struct Throwing : RecordingHandler {
    void startElement(std::string_view name) override {
      RecordingHandler::startElement(name);
      // The event is recorded before the throw, so "<stop" is expected in the list. Its end tag
      // and <after/> must not follow.
      if (name == "stop") throw Boom("stop here");
    }
  };
  Throwing h;
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(xmlParseSax("<a><stop/><after/></a>", h), Boom);
  // The "[Fatal Error]" line belongs to malformed input; an exception from the handler prints
  // nothing.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_THAT(h.events, ElementsAre("<a", "<stop"));
}

// Reports whether a file was opened while the watch was in place.
class OpenWatch {
 public:
  explicit OpenWatch(const std::filesystem::path& file) {
    // Non-blocking, so that the read in opened() returns at once when no event is queued.
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0 || inotify_add_watch(fd_, file.c_str(), IN_OPEN | IN_ACCESS) < 0) {
      throw std::runtime_error("cannot watch " + file.string());
    }
  }
  ~OpenWatch() { close(fd_); }
  // Reading takes the events off the queue, so a later call reports only what happened since.
  bool opened() const {
    alignas(inotify_event) char buffer[4096];
    return read(fd_, buffer, sizeof buffer) > 0;
  }

 private:
  int fd_ = -1;
};

// A listening loopback socket that tells whether anyone connected.
class Listener {
 public:
  Listener() {
    // Non-blocking, so that contacted() can ask for a connection without waiting for one.
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in addr is still zero at bind, which lets the kernel pick a free one; getsockname
    // then writes the chosen port back into addr.
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd_, 8) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("cannot listen on loopback");
    }
    port_ = ntohs(addr.sin_port);
  }
  ~Listener() { close(fd_); }
  int port() const { return port_; }
  // Connects to itself, for checking the probe.
  bool connectOnce() const {
    const int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port_));
    // Succeeds without an accept, because the kernel completes the handshake and keeps the
    // connection in the listen queue, where contacted() finds it.
    const bool ok = connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(c);
    return ok;
  }
  bool contacted() const {
    // Takes one waiting connection off the queue, so each connection is reported once.
    const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c >= 0) close(c);
    return c >= 0;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(XmlParseSafety, ExternalDtdFailsTheStreamingParseBeforeAnyElementAndIsNeverRead) {
  testing_support::TempDir dir("xml-safety");
  const auto dtd = dir.write("evil.dtd", "<!ENTITY inside \"from the file\">");
  Listener server;
  // The watch starts after the file has been written, otherwise the writing itself would count as
  // an open.
  OpenWatch watch(dtd);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/evil.dtd";
  // The external DTD is named by plain path, file URL, public identifier and HTTP URL. The last
  // document also has an internal subset, which must not make the external identifier acceptable.
  const std::vector<std::string> documents = {
      "<!DOCTYPE a SYSTEM \"" + dtd.string() + "\"><a>&inside;</a>",
      "<!DOCTYPE a SYSTEM \"file://" + dtd.string() + "\"><a/>",
      "<!DOCTYPE a PUBLIC \"-//x//y\" \"" + dtd.string() + "\"><a/>",
      "<!DOCTYPE a SYSTEM \"" + url + "\" [ <!ENTITY x \"y\"> ]><a/>",
  };
  for (const std::string& doc : documents) {
    SCOPED_TRACE(doc);
    RecordingHandler h;
    ::testing::internal::CaptureStderr();
    try {
      xmlParseSax(doc, h);
      ADD_FAILURE() << "parsed";
    } catch (const XmlParseError& e) {
      EXPECT_THAT(e.message(), HasSubstr("external DTD"));
    }
    ::testing::internal::GetCapturedStderr();
    // The refusal comes at the DOCTYPE, so not even the root's start tag is delivered.
    EXPECT_TRUE(h.events.empty());

    auto tree = xmlParseDom(doc);
    ASSERT_FALSE(tree.has_value());
    EXPECT_THAT(tree.error(), HasSubstr("DOCTYPE is disallowed"));
  }
  EXPECT_FALSE(watch.opened());
  EXPECT_FALSE(server.contacted());
}

TEST(XmlParseSafety, ExternalEntitiesOfTheInternalSubsetAreNeverRead) {
  testing_support::TempDir dir("xml-safety");
  const auto secret = dir.write("secret.txt", "top secret");
  const auto parameters = dir.write("params.ent", "<!ENTITY leaked \"top secret\">");
  Listener server;
  OpenWatch watchSecret(secret);
  OpenWatch watchParameters(parameters);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/x";
  // Two general entities and two parameter entities, each pair naming a file and then a URL. The
  // brackets around &e; show that the reference vanished and the text around it stayed.
  const std::vector<std::string> documents = {
      "<!DOCTYPE a [ <!ENTITY e SYSTEM \"" + secret.string() + "\"> ]><a>[&e;]</a>",
      "<!DOCTYPE a [ <!ENTITY e SYSTEM \"" + url + "\"> ]><a>[&e;]</a>",
      "<!DOCTYPE a [ <!ENTITY % p SYSTEM \"" + parameters.string() + "\"> %p; ]><a>[]</a>",
      "<!DOCTYPE a [ <!ENTITY % p SYSTEM \"" + url + "\"> %p; ]><a>[]</a>",
  };
  for (const std::string& doc : documents) {
    SCOPED_TRACE(doc);
    RecordingHandler h;
    ::testing::internal::CaptureStderr();
    // The references to entities that are not read are skipped.
    EXPECT_NO_THROW(xmlParseSax(doc, h));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_THAT(h.events, ElementsAre("<a", "'[]", ">a"));
    EXPECT_FALSE(xmlParseDom(doc).has_value());
  }
  // These checks must come before the probes are tried out below, since reading the secret file
  // raises the very event they look for.
  EXPECT_FALSE(watchSecret.opened());
  EXPECT_FALSE(watchParameters.opened());
  EXPECT_FALSE(server.contacted());

  // The probes do notice an open and a connection.
  EXPECT_EQ(testing_support::readFile(secret), "top secret");
  EXPECT_TRUE(watchSecret.opened());
  EXPECT_TRUE(server.connectOnce());
  EXPECT_TRUE(server.contacted());
}

TEST(XmlParseSafety, BillionLaughsFailsWithBoundedOutput) {
  std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol0 \"lol\">\n";
  // Each level refers ten times to the one below: lol1 is 30 bytes, lol2 is 300, and lol9 is 3 *
  // 10^9.
  for (int i = 1; i <= 9; ++i) {
    doc += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) doc += "&lol" + std::to_string(i - 1) + ";";
    doc += "\">\n";
  }
  doc += "]>\n<lolz>&lol9;</lolz>";

  struct Counting : SaxHandler {
    void startElement(std::string_view) override {}
    // Counts without storing, so memory stays small however far the expansion gets.
    void characters(const char*, std::size_t, std::size_t length) override { bytes += length; }
    void endElement(std::string_view) override {}
    std::size_t bytes = 0;
  } counting;
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(xmlParseSax(doc, counting), XmlParseError);
  ::testing::internal::GetCapturedStderr();
  // The full expansion is 3 GB; the parser gives up after a few hundred kilobytes.
  EXPECT_LT(counting.bytes, std::size_t{512} << 10);

  // The tree parse already refuses the DOCTYPE, so the amplification limit is tested by the
  // streaming parse alone.
  EXPECT_FALSE(xmlParseDom(doc).has_value());
}

TEST(XmlParseDom, FailuresGiveTheDescriptionThenTheMessageInParentheses) {
  struct Case {
    const char* text;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"", "no element found"},
      {"<a>", "no element found"},
      {"<!DOCTYPE a><a/>", "DOCTYPE is disallowed"},
      {"<!DOCTYPE a [ <!ENTITY x \"y\"> ]><a>&x;</a>", "DOCTYPE is disallowed"},
      {"<a>&sup2;</a>", "undefined entity"},
      {"<a>&EACUTE;</a>", "undefined entity"},
      {"<a b='&frac12;'/>", "undefined entity"},
      {"<a></b>", "mismatched tag"},
  };
  // Expects failures as values, which holds while "pelorand.core.throw-exceptions" is not "true"
  // in this process.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto result = xmlParseDom(c.text);
    ASSERT_FALSE(result.has_value());
    const std::string suffix = std::string(" (") + c.message + ")";
    EXPECT_THAT(result.error(), StartsWith("XML parse error at line "));
    EXPECT_THAT(result.error(), ::testing::EndsWith(std::string(c.message) + suffix));
  }
}

TEST(XmlParseDom, ErrorTextNamesLineAndColumn) {
  auto result = xmlParseDom("<a>\n  <b></c>\n</a>");
  ASSERT_FALSE(result.has_value());
  // In "  <b></c>" the < of the end tag is column 6, so column 8 is the c, the first character of
  // the wrong name.
  EXPECT_EQ(result.error(),
            "XML parse error at line 2, column 8: mismatched tag (mismatched tag)");
}

TEST(XmlParseDom, PredefinedEntitiesDecodeAndCdataKeepsRewrittenReferences) {
  auto root = xmlParseDom("<a>&amp;&lt;&gt;&quot;&apos;<![CDATA[&nbsp;]]></a>");
  ASSERT_TRUE(root.has_value()) << root.error();
  // The rewrite turns &nbsp; into &#160; before parsing, even inside CDATA. There the parser
  // decodes nothing, so the six characters remain as text.
  EXPECT_EQ((*root)->textContent(), "&<>\"'&#160;");
}

TEST(XmlParseDom, LeadingByteOrderMarkIsAccepted) {
  auto root = xmlParseDom("\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?><project/>");
  ASSERT_TRUE(root.has_value()) << root.error();
  EXPECT_EQ((*root)->label(), "project");
}

TEST(XmlParseDom, ParsesOnManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  // Each thread writes only its own element, so no lock is needed, and the counts are read after
  // the joins.
  std::vector<int> ok(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &ok] {
      for (int i = 0; i < 200; ++i) {
        // Distinct for every thread and round, so a result mixed up between threads would not
        // match.
        const std::string n = std::to_string(t * 1000 + i);
        auto root = xmlParseDom("<a n='" + n + "'>&eacute;" + n + "</a>");
        if (root && (*root)->attribute("n") == n && (*root)->textContent() == "\xC3\xA9" + n) {
          ++ok[static_cast<std::size_t>(t)];
        }
        // The failing parse runs in every round but is counted only at i = 0, 50, 100 and 150,
        // which makes 200 + 4 = 204 per thread.
        if (!xmlParseDom("<a>").has_value() && i % 50 == 0) ++ok[static_cast<std::size_t>(t)];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int count : ok) EXPECT_EQ(count, 204);
}

TEST(ThrowExceptions, OnlyTrueInAnyCaseCounts) {
  using compatibility::detail::throwExceptionsFrom;
  struct Case {
    std::optional<std::string_view> value;
    bool expected;
  };
  // Surrounding blanks are not trimmed, and other words for yes do not count; an absent property
  // means false.
  const std::vector<Case> cases = {
      {std::nullopt, false}, {"true", true},  {"TRUE", true}, {"tRuE", true}, {"yes", false},
      {"1", false},          {"", false},     {" true", false}, {"true ", false}, {"truex", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(throwExceptionsFrom(c.value), c.expected) << c.value.value_or("<absent>");
  }
}

// The switch is read once per process, so each case runs in a fresh child process.
TEST(ThrowExceptionsDeathTest, PropertyDecidesWhetherTreeFailuresAreRaised) {
  // This style starts the test binary anew for each child, so a value already read by an earlier
  // test is not inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr int kRaised = 4;
  constexpr int kErrorText = 5;
  // The property changes after the first parse, and the second parse overwrites outcome. With
  // "True" then "false" the exit code is still kRaised, which shows that the first reading stuck.
  auto run = [](const char* value, const char* later) {
    SystemProperties::set("pelorand.core.throw-exceptions", value);
    int outcome = 0;
    for (int i = 0; i < 2; ++i) {
      try {
        outcome = xmlParseDom("<a>").has_value() ? 1 : kErrorText;
      } catch (const XmlParseError&) {
        outcome = kRaised;
      }
      SystemProperties::set("pelorand.core.throw-exceptions", later);
    }
    std::_Exit(outcome);
  };
  EXPECT_EXIT(run("True", "false"), ::testing::ExitedWithCode(kRaised), "");
  EXPECT_EXIT(run("yes", "true"), ::testing::ExitedWithCode(kErrorText), "");
  EXPECT_EXIT(run("1", "1"), ::testing::ExitedWithCode(kErrorText), "");
}

// Every POM of the system's Maven repository reads through both paths.
TEST(XmlParse, EveryInstalledPomParsesWithBothPaths) {
  const std::filesystem::path repo = "/usr/share/maven-repo";
  std::error_code ec;
  if (!std::filesystem::is_directory(repo, ec)) GTEST_SKIP() << repo << " is absent";

  struct Balanced : SaxHandler {
    void startElement(std::string_view name) override {
      // Set once, by the root element.
      if (open.empty() && first.empty()) first = name;
      open.emplace_back(name);
    }
    void characters(const char*, std::size_t, std::size_t) override {}
    void endElement(std::string_view name) override {
      if (open.empty() || open.back() != name) balanced = false;
      // Guards pop_back, which is undefined on an empty vector.
      if (!open.empty()) open.pop_back();
    }
    std::vector<std::string> open;
    std::string first;
    bool balanced = true;
  };

  std::size_t parsed = 0;
  // The error_code forms end the walk on a listing error instead of throwing.
  for (auto it = std::filesystem::recursive_directory_iterator(repo, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const auto& path = it->path();
    if (path.extension() != ".pom" || !std::filesystem::is_regular_file(path, ec)) continue;
    SCOPED_TRACE(path.string());
    const std::string text = testing_support::readFile(path);

    Balanced h;
    EXPECT_NO_THROW(xmlParseSax(text, h));
    EXPECT_TRUE(h.balanced && h.open.empty());
    // The streaming parse reports names with their prefix, as in "pom:project", while label()
    // below is expected to be the bare "project".
    EXPECT_THAT(h.first, ::testing::AnyOf("project", ::testing::EndsWith(":project")));

    auto root = xmlParseDom(text);
    ASSERT_TRUE(root.has_value()) << root.error();
    EXPECT_EQ((*root)->label(), "project");
    ++parsed;
  }
  // Keeps a repository without any POM from passing as a success.
  EXPECT_GT(parsed, 0u);
}

}  // namespace
}  // namespace pelorand::util
