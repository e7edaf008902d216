/*
 * Turns stored JSON arrays of credentials elements into records in two stages. The first walks the
 * array, sorts each object's members into numbered slots by a table of names, and moves the slots
 * into the JSON form. The second, run later on each element, parses the user and password texts as
 * options and builds the value record. Slot numbers tie a table to the lambda that reads its
 * slots, so the two must change together.
 */
#include "brondel/config/credentials.h"

#include <array>
#include <bitset>

#include "pelorand/os/never_destroyed.h"

namespace brondel::config {
namespace {

using pelorand::util::json::Span;

// The members of one element form, matched in place by name; host (slot 0) is required.
struct MemberTable {
  // A name's index is its slot number, which also indexes the fixed arrays of eight below, so a
  // table may hold at most eight names.
  std::vector<std::string_view> names;
  std::vector<bool> flags;  // a flag member (true, false or null), else a text (string or null)
};

// A slot fills only one of the two arrays, chosen by the table's flag; absent and null members
// both leave it empty.
struct ElementSlots {
  std::array<std::optional<std::string>, 8> texts;
  std::array<std::optional<bool>, 8> flags;
};

[[nodiscard]] std::expected<ElementSlots, JsonError> decodeElement(JsonCursor& in, const MemberTable& table) {
  // Taken before the brace is consumed, so a missing host is reported at the element's start:
  // offset 1 for [{}].
  Span element = in.span();
  if (!in.enterObject()) return std::unexpected(in.error("expected '{'"));
  ElementSlots slots;
  // Kept apart from the slots because a null leaves its slot empty: a "user" given as null and
  // then as text is still a repeat.
  std::bitset<8> seen;
  while (true) {
    Span at = in.span();
    auto name = in.nextMember();
    if (!name) return std::unexpected(name.error());
    if (!*name) break;
    std::size_t slot = 0;
    while (slot < table.names.size() && table.names[slot] != **name) ++slot;
    // Unknown names, including ones differing in case, are skipped with their whole value and may
    // repeat.
    if (slot == table.names.size()) {
      in.skipValue();
      continue;
    }
    if (seen[slot]) {
      return std::unexpected(JsonError("repeated member \"" + std::string(table.names[slot]) + "\"", at.start));
    }
    seen[slot] = true;
    if (table.flags[slot]) {
      if (in.skipNull()) continue;
      auto flag = in.readBoolean();
      if (!flag) return std::unexpected(flag.error());
      slots.flags[slot] = *flag;
    } else if (slot == 0) {
      auto host = requiredStringJsonCodec(in);
      if (!host) return std::unexpected(host.error());
      slots.texts[slot] = std::move(*host);
    } else {
      auto text = stringJsonCodec(in);
      if (!text) return std::unexpected(text.error());
      slots.texts[slot] = std::move(*text);
    }
  }
  // Once host was seen its text is set, since a failed read has already returned; the lambdas that
  // build the elements dereference slot 0 on that ground.
  if (!seen[0]) return std::unexpected(JsonError("missing member \"host\"", element.start));
  return slots;
}

// Null gives the same empty list as []. The first refused element fails the whole list, and the
// elements already built are dropped.
template <class AsJson>
[[nodiscard]] std::expected<std::vector<AsJson>, JsonError> decodeList(JsonCursor& in, const MemberTable& table,
                                                         AsJson (*make)(ElementSlots&)) {
  std::vector<AsJson> out;
  if (in.skipNull()) return out;
  if (!in.enterArray()) return std::unexpected(in.error("expected '[' or null"));
  while (!in.leaveArray()) {
    auto slots = decodeElement(in, table);
    if (!slots) return std::unexpected(slots.error());
    out.push_back(make(*slots));
  }
  return out;
}

const MemberTable& repositoryTable() {
  static const pelorand::os::NeverDestroyed<MemberTable> table(
      {{"host", "user", "password", "realm", "optional", "matchHost", "httpsOnly", "passOnRedirect"},
       {false, false, false, false, true, true, true, true}});
  return *table;
}

// Here httpsOnly is slot 4, not 6 as for repositories; the other repository flags are unknown
// names and so are skipped whatever their value.
const MemberTable& publishTable() {
  static const pelorand::os::NeverDestroyed<MemberTable> table(
      {{"host", "user", "password", "realm", "httpsOnly"}, {false, false, false, false, true}});
  return *table;
}

}  // namespace

template <class V>
std::expected<V, std::vector<std::string>> CredentialsAsJson<V>::credentials() const {
  std::vector<std::string> messages;
  std::optional<PasswordOption> userOption, passwordOption;
  if (const auto& u = user()) {
    auto parsed = PasswordOption::parse(*u);
    if (parsed) {
      userOption = std::move(*parsed);
    } else {
      messages.push_back(malformedMessage("user") + ": " + parsed.error());
    }
  }
  if (const auto& p = password(); p && !p->empty()) {
    auto parsed = PasswordOption::parse(*p);
    if (parsed) {
      passwordOption = std::move(*parsed);
    } else {
      messages.push_back(malformedMessage("password") + ": " + parsed.error());
    }
  }
  // Checked only after both texts were parsed, so one call can report both problems.
  if (!messages.empty()) return std::unexpected(std::move(messages));
  return toCredentialsValue(std::move(userOption), std::move(passwordOption));
}

template <class V>
std::string CredentialsAsJson<V>::malformedMessage(std::string_view member) const {
  std::string out = "Malformed ";
  out += credentialsType();
  out += " credentials ";
  out += member;
  // The escaped bytes are one UTF-8 ellipsis; the quote after them is no hex digit, so it ends the
  // last escape.
  out += " value (expected 'value:\xE2\x80\xA6', or 'file:/path', or 'env:ENV_VAR_NAME')";
  return out;
}

// The template's members are defined in this file, so each value type needs its instantiation here
// for other files to link.
template class CredentialsAsJson<RepositoryCredentials>;
template class CredentialsAsJson<PublishCredentials>;

std::expected<std::vector<RepositoryCredentialsAsJson>, JsonError> RepositoryCredentialsAsJson::listJsonCodec(
    JsonCursor& in) {
  return decodeList<RepositoryCredentialsAsJson>(in, repositoryTable(), [](ElementSlots& s) {
    return RepositoryCredentialsAsJson({.host = std::move(*s.texts[0]),
                                        .user = std::move(s.texts[1]),
                                        .password = std::move(s.texts[2]),
                                        .realm = std::move(s.texts[3]),
                                        .optional = s.flags[4],
                                        .matchHost = s.flags[5],
                                        .httpsOnly = s.flags[6],
                                        .passOnRedirect = s.flags[7]});
  });
}

// Copies the stored fields because the element is const and keeps its own; only the parsed options
// are moved.
RepositoryCredentials RepositoryCredentialsAsJson::toCredentialsValue(std::optional<PasswordOption> user,
                                                                      std::optional<PasswordOption> password) const {
  return RepositoryCredentials({.host = f_.host,
                                .user = std::move(user),
                                .password = std::move(password),
                                .realm = f_.realm,
                                .optional = f_.optional,
                                .matchHost = f_.matchHost,
                                .httpsOnly = f_.httpsOnly,
                                .passOnRedirect = f_.passOnRedirect});
}


std::expected<std::vector<PublishCredentialsAsJson>, JsonError> PublishCredentialsAsJson::listJsonCodec(
    JsonCursor& in) {
  return decodeList<PublishCredentialsAsJson>(in, publishTable(), [](ElementSlots& s) {
    return PublishCredentialsAsJson({.host = std::move(*s.texts[0]),
                                     .user = std::move(s.texts[1]),
                                     .password = std::move(s.texts[2]),
                                     .realm = std::move(s.texts[3]),
                                     .httpsOnly = s.flags[4]});
  });
}

PublishCredentials PublishCredentialsAsJson::toCredentialsValue(std::optional<PasswordOption> user,
                                                                std::optional<PasswordOption> password) const {
  return PublishCredentials(
      {.host = f_.host, .user = std::move(user), .password = std::move(password), .realm = f_.realm,
       .httpsOnly = f_.httpsOnly});
}


}  // namespace brondel::config
