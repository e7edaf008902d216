#include <algorithm>
#include <variant>

#include "pelorand/jvm/jar_file.h"
#include "pelorand/jvm/jvm_index.h"
#include "pelorand/os/file_io.h"

namespace pelorand::jvm {
namespace {

struct Candidate {
  std::string entry;
  bool platform;  // the per-platform form, else the full one
};

// Nothing: the file holds no candidate; an error: the file or its chosen entry is bad.
std::expected<std::optional<JvmIndex>, IndexError> readFile(const std::filesystem::path& jar,
                                                            const std::vector<Candidate>& candidates,
                                                            const std::string& os, const std::string& arch) {
  auto names = JarFile::entryNames(jar);
  if (!names) return std::unexpected(IndexError(names.error()));
  const Candidate* chosen = nullptr;
  for (const Candidate& c : candidates) {
    if (std::find(names->begin(), names->end(), c.entry) != names->end()) {
      chosen = &c;
      break;
    }
  }
  if (chosen == nullptr) return std::nullopt;
  const std::string where = "Error parsing " + jar.string() + "!" + chosen->entry;
  auto bytes = JarFile::read(jar, chosen->entry, JvmIndex::kMaxEntryBytes);
  if (!bytes && bytes.error().tooLarge) {
    return std::unexpected(IndexError(where, std::make_shared<IndexError>(bytes.error().message)));
  }
  if (!bytes) return std::unexpected(IndexError(bytes.error().message));
  auto index = chosen->platform ? JvmIndex::shortIndexFromBytes(*bytes, os, arch) : JvmIndex::fromBytes(*bytes);
  if (!index) return std::unexpected(IndexError(where, std::make_shared<IndexError>(index.error())));
  return std::optional<JvmIndex>(std::move(*index));
}

std::expected<JvmIndex, IndexError> fromModule(const std::shared_ptr<cache::CacheLogger>& logger,
                                               const ModuleFetcher& fetcher, const JvmChannel::FromModule& channel,
                                               const std::string& os, const std::string& arch) {
  const std::vector<Candidate> candidates{{JvmIndex::platformEntry(os, arch), true},
                                          {std::string(JvmIndex::kFullIndexEntry), false}};
  auto fetched = fetcher(channel.module(), channel.versionConstraint());
  if (!fetched) return std::unexpected(std::move(fetched.error()));
  if (logger) {
    const std::string version = fetched->reconciledVersion.value_or("[unknown]");
    logger->use([&] { logger->pickedModuleVersion(channel.module().repr(), version); });
  }
  for (const auto& file : fetched->files) {
    auto index = readFile(file, candidates, os, arch);
    if (!index) return std::unexpected(std::move(index.error()));
    if (*index) return std::move(**index);
  }
  std::string notFound = candidates[0].entry + " or " + candidates[1].entry + " not found in ";
  for (std::size_t i = 0; i < fetched->files.size(); ++i) {
    if (i) notFound += ", ";
    notFound += fetched->files[i].string();
  }
  return std::unexpected(
      IndexError("No index found in " + channel.module().repr(), std::make_shared<IndexError>(std::move(notFound))));
}

}  // namespace

std::expected<JvmIndex, IndexError> JvmIndex::load(const std::shared_ptr<cache::CacheLogger>& logger,
                                                   const ModuleFetcher& fetcher, const JvmChannel::Channel& channel,
                                                   std::optional<std::string> os, std::optional<std::string> arch) {
  if (const auto* file = std::get_if<JvmChannel::FromFile>(&channel)) {
    auto bytes = os::readFile(file->path);
    if (!bytes) return std::unexpected(IndexError("Error while reading " + file->path.string() + ": " + bytes.error().message()));
    auto index = fromBytes(*bytes);
    if (!index) return std::unexpected(IndexError(std::move(index.error())));
    return std::move(*index);
  }
  // Fixed now, before anything is fetched: an unrecognised platform fails the call itself.
  const std::string theOs = os ? *os : JvmChannel::defaultOs();
  const std::string theArch = arch ? *arch : JvmChannel::defaultArchitecture();
  return fromModule(logger, fetcher, std::get<JvmChannel::FromModule>(channel), theOs, theArch);
}

}  // namespace pelorand::jvm
