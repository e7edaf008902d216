/*
 * Turns the text of a password option into one of four kinds, and later fetches the secret which
 * that kind stands for. parse() looks only at the text: it opens no file, reads no variable and
 * runs no command. get() does that work on each call and stores no result, so a file or variable
 * that changes between calls gives a new secret. Failures come back as values: a plain message
 * from parse(), a PasswordError from get().
 */
#include "brondel/config/password_option.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "brondel/config/json_codecs.h"
#include "brondel/config/utf8.h"
#include "pelorand/util/record/hashing.h"
#include "pelorand/util/text/ascii.h"

namespace brondel::config {
namespace {

// Splits at every run of white space; a leading run gives an empty first word, trailing empty
// words are dropped, and a text without white space is one word (the empty text included).
std::vector<std::string> splitWords(std::string_view rest) {
  std::vector<std::string> words;
  std::size_t i = 0;
  // Tells an empty text, which stays one empty word, from one that is all white space, which ends
  // with no words. For " a b " the loop gives "", "a", "b", "", and the trimming below leaves "",
  // "a", "b".
  bool split = false;
  while (true) {
    std::size_t j = i;
    while (j < rest.size() && !pelorand::util::ascii::isWhitespace(rest[j])) ++j;
    words.emplace_back(rest.substr(i, j - i));
    if (j == rest.size()) break;
    split = true;
    while (j < rest.size() && pelorand::util::ascii::isWhitespace(rest[j])) ++j;
    i = j;
  }
  if (split) {
    while (!words.empty() && words.back().empty()) words.pop_back();
  }
  return words;
}

[[nodiscard]] std::expected<std::vector<std::string>, JsonError> commandCodec(JsonCursor& in) {
  if (!in.enterArray()) return std::unexpected(in.error("expected '['"));
  std::vector<std::string> words;
  while (!in.leaveArray()) {
    auto word = requiredStringJsonCodec(in);
    if (!word) return std::unexpected(word.error());
    words.push_back(std::move(*word));
  }
  return words;
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i) out += ' ';
    out += words[i];
  }
  return out;
}

[[nodiscard]] std::expected<std::string, PasswordError> readWholeFile(const std::filesystem::path& path) {
  // Takes the error number as an argument so that errno is read before the message is built, as
  // building it may change errno.
  auto failure = [&](int error) {
    return std::unexpected(
        PasswordError{"Error reading password file " + path.string() + ": " + std::generic_category().message(error)});
  };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure(errno);
  std::string bytes;
  char buffer[16384];
  while (true) {
    // One read may return fewer bytes than asked for, so only 0 counts as the end; a call broken
    // off by a signal is tried again.
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved before close(), which can overwrite errno.
      int error = errno;
      ::close(fd);
      return failure(error);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

}  // namespace

std::expected<PasswordOption, std::string> PasswordOption::parse(std::string_view text) {
  if (text.starts_with("value:")) return PasswordOption(Value{Secret(std::string(text.substr(6)))});
  if (text.starts_with("file:")) {
    std::string_view rest = text.substr(5);
    // open() takes a C string and would stop at the NUL, so it would open a different path.
    if (rest.find('\0') != std::string_view::npos) return std::unexpected("Malformed password file path (NUL character)");
    return PasswordOption(File{std::filesystem::path(std::string(rest))});
  }
  if (text.starts_with("env:")) return PasswordOption(Env{std::string(text.substr(4))});
  // Must be tested before plain "command:", which would cut ["a", "b c"] at white space into three
  // pieces. Skipping 8 characters, not 9, keeps the bracket for the JSON reader.
  if (text.starts_with("command:[")) {
    auto words = decodeWhole(text.substr(8), commandCodec);
    if (!words) return std::unexpected(std::string(kBadCommand) + words.error().message());
    return PasswordOption(Command{std::move(*words)});
  }
  if (text.starts_with("command:")) return PasswordOption(Command{splitWords(text.substr(8))});
  return std::unexpected(std::string(kMalformed));
}

std::expected<Secret, PasswordError> PasswordOption::get(const CommandRunner& runner) const {
  if (const auto* v = std::get_if<Value>(&kind_)) return v->value;
  if (const auto* f = std::get_if<File>(&kind_)) {
    auto bytes = readWholeFile(f->path);
    if (!bytes) return std::unexpected(bytes.error());
    return Secret(decodeUtf8Lossy(*bytes));
  }
  if (const auto* e = std::get_if<Env>(&kind_)) {
    // getenv() would look up only the part before a NUL, so a name holding one is reported as not
    // set; parse() lets such a name through.
    const char* value = e->name.find('\0') == std::string::npos ? std::getenv(e->name.c_str()) : nullptr;
    if (!value) return std::unexpected(PasswordError{"Error: environment variable " + e->name + " not set"});
    return Secret(value);
  }
  // Command is what remains after the three checks above. std::get throws for another kind, so a
  // new kind needs its own branch before this line.
  const auto& words = std::get<Command>(kind_).command;
  if (words.empty()) return std::unexpected(PasswordError{"Error running command: no program given"});
  for (const auto& w : words) {
    if (w.find('\0') != std::string::npos) {
      return std::unexpected(PasswordError{"Error running command: a word holds a NUL character"});
    }
  }
  auto ran = runner.run(words);
  if (!ran) return std::unexpected(PasswordError{ran.error()});
  // On a non-zero exit the output is dropped. The words are joined without quotes, so ["a", "b c"]
  // shows as a b c.
  if (ran->exitCode != 0) {
    return std::unexpected(
        PasswordError{"Error running command " + joined(words) + " (exit code: " + std::to_string(ran->exitCode) + ")"});
  }
  return Secret(decodeUtf8Lossy(ran->output));
}

}  // namespace brondel::config

std::size_t std::hash<brondel::config::PasswordOption>::operator()(
    const brondel::config::PasswordOption& o) const noexcept {
  // Unordered containers need equal options to have equal hashes, so hashCode() must agree with
  // equality.
  return pelorand::util::hashing::spread(o.hashCode());
}
