/*
 * Turns resolved dependency graphs into downloaded files. `prepare` selects the entries of each
 * resolution, passes them through the callers' hooks, and yields a download list without
 * duplicates plus an index from artifact back to the dependencies that wanted it. `fetchArtifacts`
 * looks the list up in the main cache and tries what failed again in the other caches, one after
 * another. `ioResult` joins the two by giving each file back to its dependencies, and
 * `eitherResult` runs that task and turns fetch errors into a returned value. The settings are an
 * immutable record whose equality, hash and text come from one field list at the end.
 */
#include "pelorand/api/artifacts.h"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_set>

#include "pelorand/cache/base/artifact_error.h"
#include "pelorand/api/raised.h"
#include "pelorand/util/record/hashing.h"
#include "pelorand/util/record/record.h"
#include "pelorand/util/record/text_form.h"

namespace pelorand {

using core::Artifact;
using util::Task;

// Only the cache is given; every other field starts at its default.
Artifacts Artifacts::apply(cache::FileCache cache) { return Artifacts(Fields{.cache = std::move(cache)}); }

// Each setter copies all the fields, replaces one and wraps the copy, so the object it is called
// on stays unchanged and can be shared. A Type with a comma outside parentheses would be split by
// the preprocessor and needs an alias.
#define PELORAND_ARTIFACTS_WITH(Name, field, Type) \
  Artifacts Artifacts::with##Name(Type value) const { \
    Fields f = f_;                                     \
    f.field = std::move(value);                        \
    return Artifacts(std::move(f));                    \
  }
PELORAND_ARTIFACTS_WITH(Cache, cache, cache::FileCache)
PELORAND_ARTIFACTS_WITH(Resolutions, resolutions, std::vector<resolution::Resolution>)
PELORAND_ARTIFACTS_WITH(Classifiers, classifiers, std::set<core::Classifier>)
PELORAND_ARTIFACTS_WITH(MainArtifactsOpt, mainArtifactsOpt, std::optional<bool>)
PELORAND_ARTIFACTS_WITH(ArtifactTypesOpt, artifactTypesOpt, std::optional<std::set<core::Type>>)
PELORAND_ARTIFACTS_WITH(OtherCaches, otherCaches, std::vector<cache::FileCache>)
PELORAND_ARTIFACTS_WITH(ExtraArtifactsSeq, extraArtifactsSeq, std::vector<ExtraPlain>)
PELORAND_ARTIFACTS_WITH(ClasspathOrder, classpathOrder, bool)
PELORAND_ARTIFACTS_WITH(TransformArtifacts, transformArtifacts, std::vector<TransformPlain>)
PELORAND_ARTIFACTS_WITH(TransformArtifacts0, transformArtifacts0, std::vector<TransformEntries>)
PELORAND_ARTIFACTS_WITH(ExtraArtifactsSeq0, extraArtifactsSeq0, std::vector<ExtraEntries>)
PELORAND_ARTIFACTS_WITH(Attributes, attributes, std::vector<core::VariantSelector::AttributesBased>)
#undef PELORAND_ARTIFACTS_WITH

// ---- Selection ----

std::set<core::Type> Artifacts::defaultTypes(const std::set<core::Classifier>& classifiers,
                                             const std::optional<bool>& mainArtifactsOpt) {
  // An explicit choice wins; without one, the main types are included only if no classifier is
  // asked for. With {sources} and no choice the result is just the source type; with {sources} and
  // true it is the default types plus source.
  const bool base = mainArtifactsOpt.value_or(classifiers.empty());
  std::set<core::Type> types;
  if (base) types = resolution::Resolution::defaultTypes();
  // Only these two classifiers bring a type with them; another one adds nothing to the set.
  for (const auto& c : classifiers) {
    if (c == core::Classifier::sources()) types.insert(core::Type::source());
    if (c == core::Classifier::javadoc()) types.insert(core::Type::doc());
  }
  return types;
}

std::vector<Artifacts::Entry> Artifacts::artifacts0(const resolution::Resolution& resolution,
                                                    const std::set<core::Classifier>& classifiers,
                                                    const std::vector<core::VariantSelector::AttributesBased>& attributes,
                                                    const std::optional<bool>& mainArtifactsOpt,
                                                    const std::optional<std::set<core::Type>>& artifactTypesOpt,
                                                    bool classpathOrder) {
  // Unlike in `defaultTypes`, attribute selectors also switch the main artifacts off. With one
  // selector and no classifier, `main` is false, yet the type filter still holds the default
  // types, so what the selector finds is filtered by them.
  const bool main = mainArtifactsOpt.value_or(classifiers.empty() && attributes.empty());
  const std::set<core::Type> types = artifactTypesOpt ? *artifactTypesOpt : defaultTypes(classifiers, mainArtifactsOpt);
  // No classifiers is passed on as no value, not as an empty list.
  const std::optional<std::vector<core::Classifier>> classifierList =
      classifiers.empty() ? std::nullopt
                          : std::optional<std::vector<core::Classifier>>(
                                std::vector<core::Classifier>(classifiers.begin(), classifiers.end()));

  std::vector<Entry> entries;
  auto append = [&entries](std::vector<Entry> more) {
    entries.insert(entries.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  };
  // The three sources are appended in a fixed order: main, classifiers, then one round per
  // selector. The same artifact may come from more than one of them; `prepare` merges such repeats
  // later.
  if (main) append(resolution.dependencyArtifacts0(std::nullopt, std::nullopt, classpathOrder));
  if (classifierList) append(resolution.dependencyArtifacts0(classifierList, std::nullopt, classpathOrder));
  for (const auto& selector : attributes) append(resolution.dependencyArtifacts0(classifierList, selector, classpathOrder));

  // The dependency takes over the classifier of the publication actually found and keeps its own
  // type. Entries are changed in place, and variant publications are left as they are.
  for (auto& [dependency, publication, artifact] : entries) {
    if (const auto* p = std::get_if<core::Publication>(&publication)) {
      dependency = dependency.withAttributes(core::Attributes(dependency.publication().type(), p->classifier()));
    }
  }
  // The catch-all type switches the filter off.
  if (types.contains(core::Type::all())) return entries;
  std::vector<Entry> kept;
  for (auto& entry : entries) {
    const auto* p = std::get_if<core::Publication>(&std::get<1>(entry));
    // Variant entries are not filtered by type, so they are kept whatever the set holds. The test
    // reads through a pointer into the entry and therefore has to come before the move.
    if (p == nullptr || types.contains(p->type())) kept.push_back(std::move(entry));
  }
  return kept;
}

namespace {

// Narrows entries to those with a plain publication, the form some hooks take; variant entries are
// left out and the order is kept.
std::vector<Artifacts::PlainTriple> plainTriples(const std::vector<Artifacts::Entry>& entries) {
  std::vector<Artifacts::PlainTriple> out;
  for (const auto& [d, p, a] : entries) {
    if (const auto* pub = std::get_if<core::Publication>(&p)) out.emplace_back(d, *pub, a);
  }
  return out;
}

}  // namespace

std::vector<Artifact> Artifacts::extraArtifacts(const std::vector<Entry>& entries) const {
  std::vector<Artifact> out;
  // These hooks see every entry, variants included, and their artifacts come first in the result.
  for (const auto& f : f_.extraArtifactsSeq0) {
    auto more = (*f)(entries);
    out.insert(out.end(), more.begin(), more.end());
  }
  // The narrowed copy is built once, and only if a hook needs it.
  if (!f_.extraArtifactsSeq.empty()) {
    const auto plain = plainTriples(entries);
    for (const auto& f : f_.extraArtifactsSeq) {
      auto more = (*f)(plain);
      out.insert(out.end(), more.begin(), more.end());
    }
  }
  return out;
}

// The order of steps matters: selection, plain transforms, entry transforms, index, extras. Each
// step works on what the one before it left, so the index and the extra hooks see the final
// selection only.
Artifacts::Prepared Artifacts::prepare() const {
  Prepared out;
  for (const auto& r : f_.resolutions) {
    auto more = artifacts0(r, f_.classifiers, f_.attributes, f_.mainArtifactsOpt, f_.artifactTypesOpt, f_.classpathOrder);
    out.selection.insert(out.selection.end(), more.begin(), more.end());
  }
  if (!f_.transformArtifacts.empty()) {
    // Variant entries stay in front of the transformed publication entries.
    auto plain = plainTriples(out.selection);
    // Each function receives the previous one's output, so their order in the settings counts.
    for (const auto& f : f_.transformArtifacts) plain = (*f)(plain);
    std::vector<Entry> rebuilt;
    // The transforms return a new list with no link to the old positions, so the original
    // interleaving is lost: variant V1, publication P1, variant V2 becomes V1, V2, then whatever
    // the transforms made of P1.
    for (const auto& e : out.selection) {
      if (std::holds_alternative<core::VariantPublication>(std::get<1>(e))) rebuilt.push_back(e);
    }
    for (const auto& [d, p, a] : plain) rebuilt.emplace_back(d, p, a);
    out.selection = std::move(rebuilt);
  }
  // These run after the plain transforms and may change variant entries as well.
  for (const auto& f : f_.transformArtifacts0) out.selection = (*f)(out.selection);

  // The first occurrence of an artifact fixes its place in the downloads, and later ones only add
  // their pair to the index. Entries (d1,p1,a), (d2,p2,b), (d3,p3,a) give the downloads a, b, and
  // under a the pairs (d1,p1) and (d3,p3). The same pair is not recorded twice for one artifact.
  std::vector<Artifact> ordered;
  for (const auto& [d, p, a] : out.selection) {
    auto [it, fresh] = out.index.try_emplace(a);
    if (fresh) ordered.push_back(a);
    std::pair<core::Dependency, AnyPublication> pair(d, p);
    if (std::find(it->second.begin(), it->second.end(), pair) == it->second.end()) it->second.push_back(std::move(pair));
  }
  auto extras = extraArtifacts(out.selection);
  // An extra equal to a selected artifact is not downloaded again and is reported under its
  // dependencies. The remaining extras are not entered in the index, which is how `ioResult`
  // recognises them.
  std::unordered_set<Artifact> seen(ordered.begin(), ordered.end());
  for (auto& a : extras) {
    if (seen.insert(a).second) ordered.push_back(std::move(a));
  }
  out.downloads = std::move(ordered);
  return out;
}

// ---- Downloading ----

std::vector<std::vector<Artifact>> Artifacts::groupArtifacts(const std::vector<Artifact>& artifacts) {
  std::unordered_map<std::string, std::size_t> seen;  // URL -> occurrences so far
  std::vector<std::vector<Artifact>> batches;
  for (const auto& a : artifacts) {
    // The count before this occurrence is the batch number, so a batch never holds one URL twice
    // and lookups of the same URL do not run side by side. URLs x, y, x, x give the batches [x,
    // y], [x], [x].
    const std::size_t k = seen[a.url()]++;
    // Counts rise one at a time, so this adds at most one batch.
    if (batches.size() <= k) batches.resize(k + 1);
    batches[k].push_back(a);
  }
  return batches;
}

namespace {

using Looked = std::expected<std::filesystem::path, cache::ArtifactError>;

std::vector<Artifacts::ArtifactFile> inRequestOrder(std::vector<Artifacts::ArtifactFile> pairs,
                                                    const std::vector<Artifact>& artifacts) {
  std::unordered_map<Artifact, long long> position;
  // For an artifact requested twice, the first position stands.
  for (std::size_t i = 0; i < artifacts.size(); ++i) position.try_emplace(artifacts[i], static_cast<long long>(i));
  // Each pair's position looked up once, not at every comparison of the sort.
  std::vector<std::pair<long long, std::size_t>> keys;
  keys.reserve(pairs.size());
  bool sorted = true;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    auto it = position.find(pairs[i].first);
    // A pair whose artifact was not requested gets -1 and sorts to the front.
    keys.emplace_back(it == position.end() ? -1LL : it->second, i);
    sorted = sorted && (i == 0 || keys[i - 1].first <= keys[i].first);
  }
  // Already ordered pairs are returned as they are, with no sort or second vector.
  if (sorted) return pairs;
  // Stable, so pairs of equal position keep the order they came in.
  std::stable_sort(keys.begin(), keys.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<Artifacts::ArtifactFile> out;
  out.reserve(pairs.size());
  for (const auto& [key, i] : keys) out.push_back(std::move(pairs[i]));
  return out;
}

// Only a missing or forbidden file is excused, and only for an optional artifact; any other error
// on an optional artifact still counts as a failure.
bool forgiven(const Artifact& artifact, const cache::ArtifactError& error) {
  return artifact.optional() &&
         (error.is<cache::ArtifactError::NotFound>() || error.is<cache::ArtifactError::Forbidden>());
}

}  // namespace

Task<std::vector<Artifacts::ArtifactFile>> Artifacts::fetchArtifacts(const std::vector<Artifact>& artifacts,
                                                                     const cache::FileCache& cache,
                                                                     const std::vector<cache::FileCache>& otherCaches,
                                                                     const util::Sync& sync) {
  // The lookups' outcomes come in the order of `looked`: batch after batch.
  std::vector<Artifact> looked;
  looked.reserve(artifacts.size());
  std::optional<Task<std::vector<Looked>>> batches;
  for (const auto& batch : groupArtifacts(artifacts)) {
    std::vector<Task<Looked>> lookups;
    lookups.reserve(batch.size());
    for (const auto& artifact : batch) lookups.push_back(cache.file(artifact).run());
    // Must grow in step with the lookups: outcomes are later matched to artifacts purely by
    // position in this list.
    looked.insert(looked.end(), batch.begin(), batch.end());
    auto gathered = Task<Looked>::gather(std::move(lookups));
    // The first batch is the list so far as it is; each later one starts once those before
    // it are done and goes after them.
    if (!batches) {
      batches = std::move(gathered);
      continue;
    }
    batches = batches->flatMap([gathered](const std::vector<Looked>& before) {
      return gathered.map([before](const std::vector<Looked>& outcomes) {
        std::vector<Looked> all = before;
        all.insert(all.end(), outcomes.begin(), outcomes.end());
        return all;
      });
    });
  }
  // Shared from here on, so that the logger's bracket hands on a pointer, not every file.
  using Outcomes = std::shared_ptr<const std::vector<Looked>>;
  // With nothing to download there is no batch, so a finished task with an empty list stands in
  // and the steps below need no special case.
  auto chain = batches ? batches->map([](const std::vector<Looked>& all) { return std::make_shared<const std::vector<Looked>>(all); })
                       : Task<Outcomes>::point(std::make_shared<const std::vector<Looked>>());
  // The bracket is applied before the step that may turn to another cache, so it covers this
  // cache's lookups only; each further cache uses its own logger.
  if (cache.logger()) chain = cache::CacheLogger::Using(cache.logger()).apply(chain);

  // Everything is captured by value because this runs after the function has returned; in a nested
  // call, the lists passed in are locals of the caller.
  return chain.flatMap([looked = std::move(looked), artifacts, otherCaches, sync](const Outcomes& shared) {
    const std::vector<Looked>& outcomes = *shared;
    std::vector<ArtifactFile> found;
    std::vector<ArtifactFile> ignored;
    std::vector<std::pair<Artifact, cache::ArtifactError>> failed;
    std::vector<Artifact> retry;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      const Artifact& artifact = looked[i];
      const Looked& outcome = outcomes[i];
      if (outcome) {
        found.emplace_back(artifact, *outcome);
      } else if (forgiven(artifact, outcome.error())) {
        ignored.emplace_back(artifact, std::nullopt);
        // Excused artifacts go on the retry list too, so another cache may still supply them if
        // one is asked.
        retry.push_back(artifact);
      } else {
        failed.emplace_back(artifact, outcome.error());
        retry.push_back(artifact);
      }
    }
    // If everything missing is excused, the result is complete and the other caches are not asked.
    // Those artifacts are still listed, without a file.
    if (failed.empty()) {
      found.insert(found.end(), ignored.begin(), ignored.end());
      return Task<std::vector<ArtifactFile>>::point(inRequestOrder(std::move(found), artifacts));
    }
    // With no cache left, the task fails with every error that was not excused, not just the
    // first; excused artifacts are not mentioned.
    if (otherCaches.empty()) {
      return Task<std::vector<ArtifactFile>>::fail(
          Raised(std::make_shared<const error::FetchError::DownloadingArtifacts>(std::move(failed))));
    }
    // The next cache takes the main role and the list shrinks by one, which ends the recursion:
    // with B and C left, the retry asks B with [C], then C with none.
    std::vector<cache::FileCache> rest(otherCaches.begin() + 1, otherCaches.end());
    return fetchArtifacts(retry, otherCaches.front(), rest, sync)
        .map([found, artifacts](const std::vector<ArtifactFile>& again) {
          // The excused artifacts are not added here, since they were retried and already appear
          // in `again`. That list follows the retry order, so the whole is sorted once more by the
          // full request.
          std::vector<ArtifactFile> all = found;
          all.insert(all.end(), again.begin(), again.end());
          return inRequestOrder(std::move(all), artifacts);
        });
  });
}

Task<Artifacts::Result> Artifacts::ioResult() const {
  // The selection and its hooks run now, not when the task runs. The shared pointer keeps the
  // index alive for the continuation.
  auto prepared = std::make_shared<const Prepared>(prepare());
  return fetchArtifacts(prepared->downloads, f_.cache, f_.otherCaches, f_.sync)
      .map([prepared](const std::vector<ArtifactFile>& files) {
        std::vector<Result::Detailed> detailed;
        std::vector<ArtifactFile> extra;
        for (const auto& [artifact, file] : files) {
          auto it = prepared->index.find(artifact);
          if (it == prepared->index.end()) {
            extra.emplace_back(artifact, file);
            continue;
          }
          // One file yields a row for each dependency and publication that led to it, so an
          // artifact with two pairs appears twice with the same path.
          for (const auto& [d, p] : it->second) detailed.emplace_back(d, p, artifact, file);
        }
        return Result(std::move(detailed), std::move(extra));
      });
}

std::expected<Artifacts::Result, FetchErrorPtr> Artifacts::eitherResult(util::Executor& executor) const {
  // Called outside the try, so whatever a hook throws during selection reaches the caller
  // unchanged.
  auto task = ioResult();
  try {
    return task.unsafeRun(executor);
  } catch (const Raised& raised) {
    // Only failures that carry a FetchError become a returned value; a Raised with another cause
    // is rethrown as it is, and other exception types are not caught.
    if (auto error = std::dynamic_pointer_cast<const error::FetchError>(raised.error())) {
      return std::unexpected(std::move(error));
    }
    throw;
  }
}

// ---- Results ----

std::vector<Artifacts::ArtifactFile> Artifacts::Result::fullArtifacts() const {
  // The detailed rows repeat an artifact once per dependency, so repeats are dropped here. The
  // linear search keeps the order of first appearance, with the extras last.
  std::vector<ArtifactFile> out;
  auto add = [&out](const ArtifactFile& pair) {
    if (std::find(out.begin(), out.end(), pair) == out.end()) out.push_back(pair);
  };
  for (const auto& [d, p, a, f] : fullDetailedArtifacts0_) add(ArtifactFile(a, f));
  for (const auto& pair : fullExtraArtifacts_) add(pair);
  return out;
}

std::vector<std::pair<Artifact, std::filesystem::path>> Artifacts::Result::artifacts() const {
  std::vector<std::pair<Artifact, std::filesystem::path>> out;
  for (const auto& [a, f] : fullArtifacts()) {
    // Artifacts without a file, such as optional ones that were not found, are left out.
    if (f) out.emplace_back(a, *f);
  }
  return out;
}

namespace {

std::string fileText(const Artifacts::LocalFile& f) { return f ? "Some(" + f->string() + ")" : "None"; }
// A missing file hashes to 0.
std::int32_t fileHash(const Artifacts::LocalFile& f) { return f ? util::hashing::ofString(f->string()) : 0; }
std::string publicationText(const Artifacts::AnyPublication& p) {
  return std::visit([](const auto& v) { return v.toString(); }, p);
}
std::int32_t publicationHash(const Artifacts::AnyPublication& p) {
  return std::visit([](const auto& v) { return static_cast<std::int32_t>(v.hashCode()); }, p);
}

}  // namespace

std::int32_t Artifacts::Result::detailedHash(const std::vector<Detailed>& detailed) {
  util::hashing::Ordered h;
  for (const auto& [d, p, a, f] : detailed) {
    // Each row is hashed on its own before it goes into the list's hash, so both the fields within
    // a row and the rows themselves count by order.
    util::hashing::Ordered t;
    t.add(d.hashCode()).add(publicationHash(p)).add(a.hashCode()).add(fileHash(f));
    h.add(t.result());
  }
  return h.result();
}

std::string Artifacts::Result::detailedText(const std::vector<Detailed>& detailed) {
  return util::text::listOf(detailed, [](const Detailed& e) {
    const auto& [d, p, a, f] = e;
    return "(" + d.toString() + "," + publicationText(p) + "," + a.toString() + "," + fileText(f) + ")";
  });
}

std::int32_t Artifacts::Result::extraHash(const std::vector<ArtifactFile>& extra) {
  util::hashing::Ordered h;
  for (const auto& [a, f] : extra) h.add(util::hashing::entry(a.hashCode(), fileHash(f)));
  return h.result();
}

std::string Artifacts::Result::extraText(const std::vector<ArtifactFile>& extra) {
  return util::text::listOf(
      extra, [](const ArtifactFile& e) { return "(" + e.first.toString() + "," + fileText(e.second) + ")"; });
}

// ---- Record glue ----

namespace {

namespace record = util::record;

template <class S>
std::string setText(const S& items) {
  std::vector<std::string> texts;
  // Items come in the order of the set, so equal sets give the same text.
  for (const auto& item : items) texts.push_back(std::string(item.value()));
  return util::text::framed("Set", texts);
}

// Callers' hooks: by identity, and shown without their addresses.
template <class Get>
constexpr auto functionsField(std::string_view name, Get get) {
  // One placeholder per hook, so the text still tells how many are set.
  return record::field(name, get).text([](const auto& items) {
    return util::text::framed("List", std::vector<std::string>(items.size(), "<function>"));
  });
}

// The single description of the settings that equality, hash, text and product access all read. A
// field added to Fields but not listed here would be ignored by every one of them.
constexpr auto artifactsShape() {
  using F = Artifacts::Fields;
  return record::shape(
      "Artifacts", PELORAND_FIELD(cache), PELORAND_FIELD(resolutions),
      PELORAND_FIELD(classifiers).text([](const std::set<core::Classifier>& c) { return setText(c); }),
      PELORAND_FIELD(mainArtifactsOpt),
      PELORAND_FIELD(artifactTypesOpt).text([](const std::optional<std::set<core::Type>>& t) {
        return t ? "Some(" + setText(*t) + ")" : std::string("None");
      }),
      PELORAND_FIELD(otherCaches), functionsField("extraArtifactsSeq", &F::extraArtifactsSeq),
      PELORAND_FIELD(classpathOrder), functionsField("transformArtifacts", &F::transformArtifacts),
      functionsField("transformArtifacts0", &F::transformArtifacts0),
      functionsField("extraArtifactsSeq0", &F::extraArtifactsSeq0), PELORAND_FIELD(attributes),
      // Stateless: every request's is the same.
      PELORAND_FIELD(sync)
          .hash([](const util::Sync&) { return util::hashing::ofString("Sync"); })
          .text([](const util::Sync&) { return std::string("Sync"); }));
}

}  // namespace

bool operator==(const Artifacts& a, const Artifacts& b) { return record::equal(artifactsShape(), a.f_, b.f_); }
std::int32_t Artifacts::hashCode() const { return record::hash(artifactsShape(), f_); }
std::string Artifacts::toString() const { return record::text(artifactsShape(), f_); }
// The arity is read from the shape's type, so no shape is built and no instance is needed.
int Artifacts::productArity() noexcept { return decltype(artifactsShape())::kArity; }
record::Element Artifacts::productElement(int i) const { return record::element(artifactsShape(), f_, i); }
std::string Artifacts::productPrefix() const { return record::prefix(artifactsShape(), f_); }

}  // namespace pelorand
