/*
 * Checks the store from JSON text to decoded value. Most tests flatten a text with
 * `ConfigDb::apply` and compare the resulting table, or the exact error, with what the text should
 * give; expected values are raw bytes, so even a space counts. Later tests decode entries through
 * keys, open real files in a temporary folder, and search error and text forms for a planted
 * secret. Limits are tested on both sides, at the last accepted size and one past it.
 */
#include "brondel/config/config_db.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "brondel/config/keys.h"
#include "testing/temp_dir.h"

namespace brondel::config {
namespace {

using Entries = std::map<std::string, std::string>;

// Copies the table into an ordered map, so that comparisons and failure output do not depend on
// hash order. A refused text throws with its full cause, which fails the calling test instead of
// passing for an empty store.
Entries entriesOf(std::string_view json) {
  auto db = ConfigDb::apply(json, "store.json");
  if (!db) throw std::runtime_error(db.error().describe());
  return Entries(db->rawEntries().begin(), db->rawEntries().end());
}

// An object of `count` distinct names sharing one value: members(2) gives {"m0":0,"m1":0}, and a
// count of 0 gives {}. As no name repeats, only the member count can send such a text to the
// slower outline pass.
std::string members(int count, std::string_view value = "0") {
  std::string out = "{";
  for (int i = 0; i < count; ++i) {
    if (i) out += ',';
    out += "\"m" + std::to_string(i) + "\":" + std::string(value);
  }
  return out + "}";
}

// An entry starts right after the colon and ends with the value, so white space before a value is
// kept and white space after it is dropped.
TEST(ConfigDb, FlattensMembersToDottedNamesWithRawBytes) {
  struct Case {
    std::string json;
    Entries entries;
  };
  // Two rules meet here. Different spellings of one full name replace each other in file order,
  // but a member repeated in the same object hides everything its earlier occurrence held. In
  // {"a.b":1,"a":{"b":2},"a":3} the walk from the end takes a = 3, skips the earlier "a" with its
  // b, then reaches "a.b" and keeps 1.
  const std::vector<Case> cases = {
      {R"({"repositories":{"default":["central"]}})", {{"repositories.default", R"(["central"])"}}},
      {R"({"repositories.default":["central"]})", {{"repositories.default", R"(["central"])"}}},
      {R"({"a":{"b":{"c":1}},"d":"x"})", {{"a.b.c", "1"}, {"d", R"("x")"}}},
      {R"({"a": {"b": {"c": 1}}, "d": "x"})", {{"a.b.c", " 1"}, {"d", R"( "x")"}}},
      {"{\"a\":\n\t1 ,\"b\":true\n}", {{"a", "\n\t1"}, {"b", "true"}}},
      {R"({"a":null,"b":{}})", {}},
      {R"({"a":{"b":null,"c":{"d":{}}}})", {}},
      {"null", {}},
      {" {} ", {}},
      {R"({"a":1,"a":2})", {{"a", "2"}}},
      {R"({"a":{"b":1},"a":2})", {{"a", "2"}}},
      {R"({"a":{"b":1,"c":2},"a":{"c":3}})", {{"a.c", "3"}}},
      {R"({"a":{"b":1},"a":{}})", {}},
      {R"({"a":1,"a.b":2})", {{"a", "1"}, {"a.b", "2"}}},
      {R"({"a.b":1,"a":{"b":2}})", {{"a.b", "2"}}},
      {R"({"a":{"b":2},"a.b":1})", {{"a.b", "1"}}},
      {R"({"a":{"b":1},"a.b":5,"a":{"b":2}})", {{"a.b", "2"}}},
      {R"({"a.b":1,"a":{"b":2},"a":3})", {{"a", "3"}, {"a.b", "1"}}},
      {R"({"a": [ {"b": 1} , 2 ]})", {{"a", R"( [ {"b": 1} , 2 ])"}}},
      {R"({"s":"a\u0062\"\\"})", {{"s", R"("a\u0062\"\\")"}}},
      {R"({"":{"":1}})", {{".", "1"}}},
      {R"({"n":-1.5e3,"f":false})", {{"n", "-1.5e3"}, {"f", "false"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(entriesOf(c.json), c.entries) << c.json;
}

TEST(ConfigDb, ObjectsOfMoreThan1024MembersStandWholeWhenNested) {
  std::string big = members(1025);
  // Were "a" split, its own m0, later in the file, would replace "kept" by 0. The surviving entry
  // shows that the object was stored as one value, including the space after its colon.
  Entries nested = entriesOf(R"({"a.m0":"kept","a": )" + big + "}");
  EXPECT_EQ(nested, (Entries{{"a", " " + big}, {"a.m0", R"("kept")"}}));

  // 1024 members is the largest object still split, giving a.m0 to a.m1023. The same count is the
  // most the top level may hold.
  Entries split = entriesOf(R"({"a":)" + members(1024) + "}");
  EXPECT_EQ(split.size(), 1024u);
  EXPECT_EQ(split["a.m1023"], "0");
  EXPECT_EQ(entriesOf(members(1024)).size(), 1024u);

  // The top level has no name to stand whole under, so one member too many is an error there. The
  // offset is that of the 1025th name, m1024, at its opening quote.
  auto top = ConfigDb::apply(members(1025), "store.json");
  ASSERT_FALSE(top.has_value());
  EXPECT_EQ(top.error().describe(),
            "Error parsing config DB store.json: too many map inserts at offset " +
                std::to_string(members(1025).rfind("\"m1024\"")));
}

TEST(ConfigDb, RefusesWhatIsNoStore) {
  struct Case {
    std::string json;
    std::string cause;
  };
  // Offsets count bytes from 0: in {"a":1,} the closing brace, found where a name must start, is
  // byte 7. A wrong top level is refused at its first byte, which is why the unfinished array
  // reports its bracket and not the missing end.
  const std::vector<Case> cases = {
      {"", "unexpected end of input at offset 0"},
      {" \n\t", "unexpected end of input at offset 3"},
      {"\xEF\xBB\xBF{}", "byte-order mark not allowed at offset 0"},
      {"[]", "expected '{' or null at offset 0"},
      {R"( ["a", {)", "expected '{' or null at offset 1"},
      {R"("x")", "expected '{' or null at offset 0"},
      {"12", "expected '{' or null at offset 0"},
      {"true", "expected '{' or null at offset 0"},
      {"false", "expected '{' or null at offset 0"},
      {R"({"a":1,})", "expected '\"' at offset 7"},
      {R"({"a":1 "b":2})", "expected '}' or ',' at offset 7"},
      {R"({"a":[1 2]})", "expected ']' or ',' at offset 8"},
      {"{} x", "expected end of input at offset 3"},
      {R"({"a":nul})", "invalid literal at offset 5"},
      {R"({"a":1e400})", "number out of range at offset 5"},
  };
  for (const auto& c : cases) {
    auto db = ConfigDb::apply(c.json, "/etc/store.json");
    ASSERT_FALSE(db.has_value()) << c.json;
    // The message names only the file; what went wrong is held apart in the cause, and describe()
    // joins the two.
    EXPECT_EQ(db.error().message(), "Error parsing config DB /etc/store.json");
    ASSERT_TRUE(std::holds_alternative<pelorand::util::json::JsonError>(db.error().cause())) << c.json;
    EXPECT_EQ(std::get<pelorand::util::json::JsonError>(db.error().cause()).message(), c.cause) << c.json;
  }
  // Without a path the message ends after "DB", with no trailing space.
  auto unnamed = ConfigDb::apply("[", std::nullopt);
  ASSERT_FALSE(unnamed.has_value());
  EXPECT_EQ(unnamed.error().message(), "Error parsing config DB");
}

TEST(ConfigDb, BoundsTheNesting) {
  // Each level opens with the five bytes {"a": so the 513th brace stands at offset 512 * 5 = 2560.
  // Both depths below fail at that same byte, since reading stops there however much follows.
  auto nested = [](std::size_t depth) {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) s += "{\"a\":";
    s += "1";
    s += std::string(depth, '}');
    return s;
  };
  Entries deepest = entriesOf(nested(512));
  ASSERT_EQ(deepest.size(), 1u);
  // 512 one-letter names joined by 511 dots make 1023 characters.
  EXPECT_EQ(deepest.begin()->first.size(), 512u * 2 - 1);
  for (std::size_t depth : {std::size_t{513}, std::size_t{200000}}) {
    auto db = ConfigDb::apply(nested(depth), "deep.json");
    ASSERT_FALSE(db.has_value());
    EXPECT_EQ(db.error().describe(), "Error parsing config DB deep.json: nesting too deep at offset 2560");
  }
  // Arrays count towards the nesting too, even though their content is never split into entries.
  std::string arrays = "{\"a\":" + std::string(200000, '[') + std::string(200000, ']') + "}";
  EXPECT_FALSE(ConfigDb::apply(arrays).has_value());
}

TEST(ConfigDb, TakesLargeStores) {
  // 20 MB: 1000 groups of 100 members with 200-byte values.
  std::string value = "\"" + std::string(198, 'v') + "\"";
  // The groups share their member names, but no name repeats within one object, so the single pass
  // handles the whole text. With 100 members, each group also passes the 32 names after which the
  // pass moves from a list to a hash set.
  std::string group = members(100, value);
  std::string store = "{";
  // 1000 groups stay under the 1024 members allowed at the top level.
  for (int g = 0; g < 1000; ++g) store += (g ? ",\"g" : "\"g") + std::to_string(g) + "\":" + group;
  store += "}";
  ASSERT_GT(store.size(), 20'000'000u);
  auto db = ConfigDb::apply(store);
  ASSERT_TRUE(db.has_value()) << db.error().describe();
  EXPECT_EQ(db->rawEntries().size(), 100'000u);
  EXPECT_EQ(std::string_view(db->rawEntries().at("g999.m99")), value);
}

// Flattening does not check types, so a value of the wrong kind is accepted by `apply` and fails
// only when its own key asks for it. The other entries stay readable.
TEST(ConfigDb, GetDecodesOneEntryOnDemand) {
  auto db = ConfigDb::apply(R"({"repositories":{"default":"central","mirrors":["a","b"]},"power":true,
                              "publish":{"user":{"name":"N\u0041"}}})")
                .value();
  auto bad = db.get(Keys::defaultRepositories());
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "Error parsing repositories.default value");
  ASSERT_TRUE(std::holds_alternative<EntryError>(bad.error().cause()));
  // The offset counts from the start of the entry's raw text, not from the start of the file.
  EXPECT_EQ(bad.error().describe(),
            "Error parsing repositories.default value: Error parsing config JSON: expected '[' or null at offset 0");
  EXPECT_EQ(db.get(Keys::repositoriesMirrors()).value(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(db.get(Keys::power()).value(), true);
  // The table keeps the escape as written; the key turns it into a letter while decoding.
  EXPECT_EQ(db.get(Keys::userName()).value(), "NA");
  // No entry is a success holding nothing, which differs both from an error and from the empty
  // list decoded from [] below.
  EXPECT_EQ(db.get(Keys::actions()).value(), std::nullopt);
  EXPECT_EQ(db.get(Keys::repositoryCredentials()).value(), std::nullopt);
  EXPECT_FALSE(db.get(Keys::defaultRepositories()).has_value());  // decoded again, fails again

  auto empty = ConfigDb::apply(R"({"repositories":{"credentials":[]}})").value();
  EXPECT_EQ(empty.get(Keys::repositoryCredentials()).value(), std::vector<RepositoryCredentials>{});
  EXPECT_EQ(ConfigDb::empty().get(Keys::defaultRepositories()).value(), std::nullopt);

  // A store equals another holding the same names and bytes, however it was made.
  using Map = std::unordered_map<std::string, std::string>;
  EXPECT_EQ(ConfigDb(Map{{"a.b", " 1"}, {"c", "[]"}}), ConfigDb::apply(R"({"a":{"b": 1},"c":[]})").value());
  // Same number, but the parsed entry begins with the space after the colon, so the bytes differ.
  EXPECT_NE(ConfigDb(Map{{"a.b", "1"}}), ConfigDb::apply(R"({"a":{"b": 1}})").value());
  EXPECT_EQ(ConfigDb::empty(), ConfigDb::apply("null").value());
}

// Folds the three outcomes of `open` into one line: an entry count, a read error or a format
// error. The format error's cause is left out, so the table below tells which kind of failure
// occurred, not why the text was refused.
std::string openOutcome(const std::filesystem::path& path) {
  auto db = ConfigDb::open(path);
  if (db) return "entries " + std::to_string(db->rawEntries().size());
  if (const auto* read = std::get_if<ConfigDbReadError>(&db.error())) return read->message();
  return std::get<ConfigDbFormatError>(db.error()).message();
}

TEST(ConfigDb, OpenReadsOnlyRegularFiles) {
  testing_support::TempDir dir;
  auto store = dir.write("store.json", R"({"a":{"b":1},"c":2})");
  dir.write("empty.json", "");
  auto bom = dir.write("bom.json", "\xEF\xBB\xBF{}");
  std::filesystem::create_symlink(store, dir / "link.json");
  std::filesystem::create_symlink(dir / "gone.json", dir / "dangling.json");
  std::filesystem::create_directory(dir / "folder");
  // Nothing ever writes to this FIFO. A blocking open for reading would wait for a writer and hang
  // the test; `open` uses O_NONBLOCK and then refuses the file by its type.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Sparse, so nothing of it is written; refused by its size, before a byte is read.
  auto huge = dir.write("huge.json", "");
  // One byte over the 64 MiB limit.
  std::filesystem::resize_file(huge, (std::size_t{64} << 20) + 1);
  const std::string d = dir.path().string();
  struct Case {
    std::filesystem::path path;
    std::string outcome;
  };
  EXPECT_EQ(ConfigDb::open(store)->toString(), "ConfigDb(2 entries)");
  // Whatever `stat` cannot find counts as an absent store, including a dangling link and a path
  // leading through a regular file. A file that exists but is empty is a format error instead.
  // Paths appear in messages as given, so "folder/.." is not shortened.
  const std::vector<Case> cases = {
      {store, "entries 2"},
      {dir / "link.json", "entries 2"},
      {dir / "missing.json", "entries 0"},
      {dir / "dangling.json", "entries 0"},
      {dir / "store.json" / "under-a-file", "entries 0"},
      {dir / "folder" / ".." / "empty.json", "Error parsing config DB " + d + "/folder/../empty.json"},
      {bom, "Error parsing config DB " + bom.string()},
      {dir / "folder", "Error reading config DB " + d + "/folder: Is a directory"},
      {dir / "fifo", "Error reading config DB " + d + "/fifo: not a regular file"},
      {"/dev/null", "Error reading config DB /dev/null: not a regular file"},
      {huge, "Error reading config DB " + huge.string() + ": larger than 67108864 bytes, not read"},
  };
  for (const auto& c : cases) EXPECT_EQ(openOutcome(c.path), c.outcome) << c.path;

  // Root is not held back by permission bits, so the file would open and the check would fail.
  if (::geteuid() != 0) {
    auto locked = dir.write("locked.json", "{}");
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    // `stat` needs no read permission on the file itself, so the store is known to exist and the
    // failed open is reported rather than taken for an empty store.
    EXPECT_EQ(openOutcome(locked), "Error reading config DB " + locked.string() + ": Permission denied");
  }
  // A store read once does not see later changes.
  auto db = ConfigDb::open(store).value();
  dir.write("store.json", "{}");
  EXPECT_EQ(db.rawEntries().size(), 2u);
}

// The texts fail at different stages: some while flattening, others when a key decodes its entry,
// and the rest decode and are then printed. Each stage has its own messages, so each is searched.
// One text has the secret as a member name, which is why `toString` gives only a count.
TEST(ConfigDb, NoMessageCauseOrTextFormShowsASecret) {
  const std::string secret = "hunter2-secret";
  const std::vector<std::string> stores = {
      R"({"repositories":{"credentials":[{"host":"h","user":"value:hunter2-secret","password":"value:hunter2-secret"}]}})",
      R"({"repositories.credentials":[{"host":"h","user":"value:hunter2-secret","password":"xvalue:hunter2-secret"}]})",
      R"({"repositories.credentials":[{"host":"h","user":"value:hunter2-secret)",
      R"({"repositories.credentials":[{"host":"h","user":"value:hunter2-secret"}, 5]})",
      R"({"repositories.credentials":[{"host":"h","user":"value:hunter2-secret","user":"x"}]})",
      R"({"repositories.credentials":[{"host":"h","password":"command:[\"value:hunter2-secret\", 1]"}]})",
      R"({"repositories.credentials":{"user":"value:hunter2-secret"}})",
      R"({"repositories.credentials":[{"host":"h","realm":{"r":"value:hunter2-secret"}}]})",
      R"({"repositories.default":"value:hunter2-secret"})",
      R"({"repositories.default":["value:hunter2-secret" 1]})",
      R"({"power":"value:hunter2-secret"})",
      R"({"github":{"token":"value:hunter2-secret"}})",
      R"({"github.token":"xvalue:hunter2-secret"})",
      R"({"value:hunter2-secret":1})",
      R"({"a":"value:hunter2-secret" "b":1})",
      R"({"a":"value:hunter2-secret\q"})",
      R"({"a":value:hunter2-secret})",
      R"(["value:hunter2-secret"])",
      R"("value:hunter2-secret")",
  };
  auto hidden = [&](const std::string& text, const std::string& store) {
    EXPECT_EQ(text.find(secret), std::string::npos) << text << "\n  from " << store;
  };
  for (const auto& store : stores) {
    auto db = ConfigDb::apply(store, "store.json");
    if (!db) {
      hidden(db.error().describe(), store);
      continue;
    }
    hidden(db->toString(), store);
    // Generic because each key decodes to its own type. The result is handed back so that callers
    // can also search the decoded value's text form.
    auto check = [&](const auto& key) {
      auto got = db->get(key);
      if (!got) {
        hidden(got.error().describe(), store);
        if (const auto* entry = std::get_if<EntryError>(&got.error().cause())) {
          // The problems are searched one by one as well, not only through the joined description.
          for (const auto& p : entry->problems()) hidden(p, store);
        }
      }
      return got;
    };
    // Two layers to pass: the first test skips a failed decode, the second an absent entry. Only
    // then does the double dereference reach the list.
    if (auto creds = check(Keys::repositoryCredentials()); creds && *creds) {
      for (const auto& c : **creds) hidden(c.toString(), store);
    }
    if (auto creds = check(Keys::publishCredentials()); creds && *creds) {
      for (const auto& c : **creds) hidden(c.toString(), store);
    }
    if (auto token = check(Keys::ghToken()); token && *token) hidden((*token)->toString(), store);
    (void)check(Keys::defaultRepositories());
    (void)check(Keys::power());
  }
}

}  // namespace
}  // namespace brondel::config
