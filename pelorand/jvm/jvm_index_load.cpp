/*
 * Turns a channel into a deferred task that yields a JVM index or an error. A file or URL channel
 * decodes one full document, while a module channel fetches the module's files and searches them
 * in order for an index entry. Each step passes its failure on as a value, and the search moves to
 * the next file only when the current one holds no candidate entry. Fetching and reading wait
 * until the task runs, but the platform of a module channel is settled during the call.
 */
#include <algorithm>
#include <memory>
#include <variant>

#include "pelorand/jvm/jar_file.h"
#include "pelorand/jvm/jvm_index.h"
#include "pelorand/os/file_io.h"

namespace pelorand::jvm {
namespace {

using LoadTask = JvmIndex::LoadTask;
using Loaded = std::expected<JvmIndex, IndexError>;

// An entry name to look for, with the decoder it calls for.
struct Candidate {
  std::string entry;
  bool platform;  // the per-platform form, else the full one
};

// Nothing: the file holds no candidate; an error: the file or its chosen entry is bad. The
// file is opened once, for its entry names and the chosen entry.
[[nodiscard]] std::expected<std::optional<JvmIndex>, IndexError> readFile(const std::filesystem::path& path,
                                                            const std::vector<Candidate>& candidates,
                                                            const std::string& os, const std::string& arch) {
  auto jar = JarFile::open(path);
  if (!jar) return std::unexpected(IndexError(jar.error()));
  const auto& names = jar->entryNames();
  const Candidate* chosen = nullptr;
  // The order of the candidates decides, not the order inside the archive: with both entries
  // present the per-platform one is taken, even if index.json was stored first.
  for (const Candidate& c : candidates) {
    if (std::find(names.begin(), names.end(), c.entry) != names.end()) {
      chosen = &c;
      break;
    }
  }
  if (chosen == nullptr) return std::nullopt;
  const std::string where = "Error parsing " + path.string() + "!" + chosen->entry;
  auto bytes = jar->read(chosen->entry, JvmIndex::kMaxEntryBytes);
  // An entry over the size limit is reported like a parse failure, with the file and entry in
  // front and the reason as the cause. Other read failures keep their own message alone.
  if (!bytes && bytes.error().tooLarge) {
    return std::unexpected(IndexError(where, std::make_shared<IndexError>(bytes.error().message)));
  }
  if (!bytes) return std::unexpected(IndexError(bytes.error().message));
  // The per-platform document starts at the JDK names, so the decoder has to be told which
  // platform to file them under. The full document already holds its platforms.
  auto index = chosen->platform ? JvmIndex::shortIndexFromBytes(*bytes, os, arch) : JvmIndex::fromBytes(*bytes);
  if (!index) return std::unexpected(IndexError(where, std::make_shared<IndexError>(index.error())));
  return std::optional<JvmIndex>(std::move(*index));
}

// What the steps of one search share. It is passed on as a pointer to const, so the steps can hold
// it across threads without copying the lists.
struct Search {
  std::vector<std::filesystem::path> files;
  std::vector<Candidate> candidates;
  std::string os;
  std::string arch;
  std::string moduleRepr;
};

// The files one after the other, each read in its own deferred step that starts only once
// the one before yielded nothing.
LoadTask searchFrom(std::shared_ptr<const Search> search, std::size_t i) {
  // Past the last file, or at once when there are no files. The message names both candidates by
  // position, so the list must hold at least two.
  if (i == search->files.size()) {
    std::string notFound = search->candidates[0].entry + " or " + search->candidates[1].entry + " not found in ";
    for (std::size_t k = 0; k < search->files.size(); ++k) {
      if (k) notFound += ", ";
      notFound += search->files[k].string();
    }
    return LoadTask::point(std::unexpected(IndexError("No index found in " + search->moduleRepr,
                                                      std::make_shared<IndexError>(std::move(notFound)))));
  }
  using Step = std::expected<std::optional<JvmIndex>, IndexError>;
  // The file is read when this step runs, not when the step is built.
  return util::Task<Step>::delay([search, i] {
           return readFile(search->files[i], search->candidates, search->os, search->arch);
         })
      .flatMap([search, i](const Step& step) -> LoadTask {
        // An error ends the search even if later files remain: a broken file is not skipped in
        // favour of the next.
        if (!step) return LoadTask::point(std::unexpected(step.error()));
        if (*step) return LoadTask::point(**step);
        return searchFrom(search, i + 1);
      });
}

LoadTask fromModule(const IndexFetchers& fetchers, const JvmChannel::FromModule& channel, const std::string& os,
                    const std::string& arch) {
  auto search = std::make_shared<Search>();
  // The platform entry comes first because readFile takes the first candidate it finds.
  search->candidates = {{JvmIndex::platformEntry(os, arch), true}, {std::string(JvmIndex::kFullIndexEntry), false}};
  search->os = os;
  search->arch = arch;
  search->moduleRepr = channel.module().repr();
  return fetchers.module(channel.module(), channel.versionConstraint())
      .flatMap([search, logger = fetchers.logger](const std::expected<FetchedModule, IndexError>& fetched) -> LoadTask {
        if (!fetched) return LoadTask::point(std::unexpected(fetched.error()));
        if (logger) {
          const std::string version = fetched->reconciledVersion.value_or("[unknown]");
          // `use` brackets the call with the logger's init and stop, so the pick is reported as a
          // complete session of its own.
          logger->use([&] { logger->pickedModuleVersion(search->moduleRepr, version); });
        }
        // The files go into a copy, which leaves the captured search unchanged should this task be
        // run again.
        auto withFiles = std::make_shared<Search>(*search);
        withFiles->files = fetched->files;
        return searchFrom(std::move(withFiles), 0);
      });
}

// A full index document in a local file; a decoding failure is the decoder's error itself.
Loaded fromDocument(const std::filesystem::path& path) {
  auto bytes = os::readFile(path);
  if (!bytes) return std::unexpected(IndexError("Error while reading " + path.string() + ": " + bytes.error().message()));
  auto index = JvmIndex::fromBytes(*bytes);
  if (!index) return std::unexpected(IndexError(std::move(index.error())));
  return std::move(*index);
}

// The download and the reading are separate steps; a failed download is passed on as it is,
// without trying to read.
LoadTask fromUrl(const IndexFetchers& fetchers, const std::string& url) {
  return fetchers.url(url).flatMap([](const std::expected<std::filesystem::path, IndexError>& file) -> LoadTask {
    if (!file) return LoadTask::point(std::unexpected(file.error()));
    return LoadTask::delay([path = *file] { return fromDocument(path); });
  });
}

}  // namespace

LoadTask JvmIndex::load(const IndexFetchers& fetchers, const JvmChannel::Channel& channel, std::optional<std::string> os,
                        std::optional<std::string> arch) {
  // A file channel needs no fetcher and no platform, so it returns before either is looked at.
  if (const auto* file = std::get_if<JvmChannel::FromFile>(&channel)) {
    return LoadTask::delay([path = file->path] { return fromDocument(path); });
  }
  // Nothing is asked of the fetchers before the task runs.
  const auto start = util::Task<bool>::point(true);
  if (const auto* at = std::get_if<JvmChannel::FromUrl>(&channel)) {
    // The fetchers are copied into the task, so the caller's own need not live until it runs.
    return start.flatMap([fetchers, url = at->url](bool) { return fromUrl(fetchers, url); });
  }
  // Fixed now, before anything is fetched: an unrecognised platform fails the call itself.
  const std::string theOs = os ? *os : JvmChannel::defaultOs();
  // A given name is used as it stands; detection runs only for a missing one. The URL and file
  // channels have returned by now, so they never depend on it.
  const std::string theArch = arch ? *arch : JvmChannel::defaultArchitecture();
  return start.flatMap([fetchers, module = std::get<JvmChannel::FromModule>(channel), theOs, theArch](bool) {
    return fromModule(fetchers, module, theOs, theArch);
  });
}

}  // namespace pelorand::jvm
