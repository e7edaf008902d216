/*
 * Locates mirror property files and turns their entries into Mirror records. The file overload of
 * parse reads the bytes, converts them from Latin-1 to UTF-8, has util::parseProperties build a
 * table and passes it to the table overload, which makes one Mirror per key ending in ".to". The
 * first bad entry ends the parse, so a caller gets the complete list or an error. No state is kept
 * between calls.
 */
#include "pelorand/paths/mirror.h"

#include <fstream>
#include <iterator>

namespace pelorand::paths {
namespace fs = std::filesystem;
namespace {

// Removes at most one slash: "m//" becomes "m/", and a lone "/" becomes the empty string.
std::string dropTrailingSlash(std::string s) {
  if (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

std::vector<fs::path> Mirror::defaultConfigFiles(const std::optional<std::string>& fromEnv,
                                                 const std::optional<std::string>& fromProps,
                                                 const std::vector<fs::path>& configDirs) {
  // An empty setting counts as unset here, and a non-empty one replaces the whole configDirs list.
  if (fromEnv && !fromEnv->empty()) return {fs::path(*fromEnv)};
  if (fromProps && !fromProps->empty()) return {fs::path(*fromProps)};
  std::vector<fs::path> files;
  for (const auto& dir : configDirs) files.push_back(dir / "mirror.properties");
  return files;
}

std::optional<fs::path> Mirror::extraConfigFile(const std::optional<std::string>& fromEnv,
                                                const std::optional<std::string>& fromProps) {
  // Unlike in defaultConfigFiles, an empty value still wins: "" gives an empty path and fromProps
  // is not consulted.
  if (fromEnv) return fs::path(*fromEnv);
  if (fromProps) return fs::path(*fromProps);
  return std::nullopt;
}

std::expected<std::vector<Mirror>, MirrorPropertiesError> Mirror::parse(const util::Properties& table) {
  static constexpr std::string_view toSuffix = ".to";
  std::vector<Mirror> mirrors;
  for (const auto& [key, toValue] : table.entries()) {
    if (!key.ends_with(toSuffix)) continue;
    const std::string name = key.substr(0, key.size() - toSuffix.size());
    // Looked up before the type is checked, so an entry with both faults reports the missing
    // ".from".
    const std::string* fromValue = table.find(name + ".from");
    if (!fromValue) return std::unexpected(MirrorPropertiesError{"Property " + name + ".from not found", std::nullopt});
    std::vector<std::string> sources;
    std::size_t pos = 0;
    for (;;) {
      const std::size_t semi = fromValue->find(';', pos);
      std::string piece = fromValue->substr(pos, semi == std::string::npos ? std::string::npos : semi - pos);
      // Empty pieces are dropped before the slash is removed, so ";r;;" yields just "r", while "/"
      // is kept as "".
      if (!piece.empty()) sources.push_back(dropTrailingSlash(std::move(piece)));
      if (semi == std::string::npos) break;
      pos = semi + 1;
    }
    const std::string type = table.get(name + ".type").value_or("tree");
    if (type != "maven" && type != "tree") {
      return std::unexpected(MirrorPropertiesError{"Invalid value for property " + name + ".type", std::nullopt});
    }
    mirrors.push_back(of(std::move(sources), dropTrailingSlash(toValue), type));
  }
  return mirrors;
}

std::expected<std::vector<Mirror>, MirrorFileError> Mirror::parse(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(MirrorFileError{"Cannot read mirror file " + file.string(), std::nullopt});
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(MirrorFileError{"Cannot read mirror file " + file.string(), std::nullopt});
  in.close();
  auto table = util::parseProperties(util::latin1ToUtf8(bytes));
  if (!table) return std::unexpected(MirrorFileError{table.error().message() + " in " + file.string(), std::nullopt});
  auto mirrors = parse(*table);
  if (!mirrors) {
    // The entry's message moves into cause, and the new text names the file. Setting entry lets
    // callers tell a malformed entry from an unreadable file or a bad escape.
    MirrorPropertiesError wrapped{"Parsing " + file.string(), mirrors.error().message()};
    return std::unexpected(MirrorFileError{wrapped.text, wrapped});
  }
  return std::move(*mirrors);
}

}  // namespace pelorand::paths
