#include "pelorand/cache/download/downloader.h"

#include "pelorand/os/file_io.h"
#include "pelorand/paths/cache_path.h"
#include "pelorand/util/html/web_page.h"
#include "pelorand/util/text/text_bound.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

namespace pelorand::cache {
namespace fs = std::filesystem;
namespace {

std::string masked(const std::string& url) { return core::Artifact::maskUserInfo(url); }

// Where the scheme handler registry is described.
constexpr const char* kCustomProtocolsDoc = "pelorand/cache/download/connection.h";

bool isFatal(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
    return false;
  }
}

std::string genericMessage(const std::exception_ptr& e, const std::string& url) {
  std::string out = "Caught " + failureTypeName(e);
  std::string msg = failureMessage(e);
  if (!msg.empty()) out += " (" + msg + ")";
  out += " while downloading " + masked(url);
  return out;
}

std::optional<std::int64_t> mtimeMs(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  std::int64_t ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  if (ms < 1) return std::nullopt;
  return ms;
}

// The access and modification times that set only the latter, to `ms`.
std::array<struct timespec, 2> modifiedAt(std::int64_t ms) {
  return {{{0, UTIME_OMIT}, {static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)}}};
}

void setMtimeMs(const fs::path& p, std::int64_t ms) {
  const auto times = modifiedAt(ms);
  if (::utimensat(AT_FDCWD, p.c_str(), times.data(), 0) != 0) {
    throw std::system_error(errno, std::generic_category(), "Cannot set the modification time of " + p.string());
  }
}

// The check file, created when missing, gets the time `ms`. One open serves both steps: it
// creates a missing file and leaves an existing one as it is; a file that cannot be opened for
// writing but is there (read-only, say) is dated by its name, as its owner may.
void touchCheckFile(const fs::path& p, std::int64_t ms) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int err = errno;
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) throw std::system_error(err, std::generic_category(), "Cannot create " + p.string());
    setMtimeMs(p, ms);
    return;
  }
  const auto times = modifiedAt(ms);
  const int rc = ::futimens(fd, times.data());
  const int err = errno;
  ::close(fd);
  if (rc != 0) throw std::system_error(err, std::generic_category(), "Cannot set the modification time of " + p.string());
}

std::int64_t fileSize(const fs::path& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  return ec ? 0 : static_cast<std::int64_t>(n);
}

// Files the cache writes are 0644, as its partial files are.
constexpr mode_t kFileMode = 0644;

// A failed write of the OS layer as the cache reports it: the step and the path.
[[noreturn]] void throwWriteError(const os::WriteError& error, const fs::path& p, const fs::path& target) {
  switch (error.step) {
    case os::WriteError::Step::open: throw std::system_error(error.code, "cannot open " + p.string());
    case os::WriteError::Step::write: throw std::system_error(error.code, "cannot write " + p.string());
    case os::WriteError::Step::close: throw std::system_error(error.code, "cannot close " + p.string());
    case os::WriteError::Step::rename: throw fs::filesystem_error("cannot rename", p, target, error.code);
  }
  throw std::system_error(error.code, "cannot write " + p.string());
}

void writeCacheFile(const fs::path& p, std::string_view bytes) {
  if (auto written = os::writeFile(p, bytes, kFileMode); !written) throwWriteError(written.error(), p, p);
}

// A listing page may be larger than the OS layer's default read limit, not than a text may.
std::optional<std::string> readWhole(const fs::path& p) {
  auto content = os::readFile(p, util::kMaxTextBytes);
  if (!content) return std::nullopt;
  return std::move(*content);
}

// The validator a resumed request may send as If-Range: a strong ETag, else Last-Modified.
std::optional<std::string> validatorOf(Connection& c) {
  if (auto etag = c.header("ETag"); etag && !etag->empty() && !etag->starts_with("W/")) return etag;
  if (auto lm = c.header("Last-Modified"); lm && !lm->empty()) return lm;
  return std::nullopt;
}

struct ConnectionCloser {
  Connection& c;
  ~ConnectionCloser() { CacheUrl::closeConn(c); }
};

// On every way out of a transfer but its success, a partial file that no validator vouches
// for goes: a later attempt starts over without one, so kept it could only fill the disk,
// with up to a whole artifact. One with a validator stays for the next attempt to resume.
class UnresumablePartialDrop {
 public:
  UnresumablePartialDrop(const fs::path& partial, const fs::path& validator) : partial_(partial), validator_(validator) {}
  UnresumablePartialDrop(const UnresumablePartialDrop&) = delete;
  UnresumablePartialDrop& operator=(const UnresumablePartialDrop&) = delete;
  ~UnresumablePartialDrop() {
    if (!armed_) return;
    std::error_code ec;
    // An empty validator file is none: the resume reads it so.
    if (const auto size = fs::file_size(validator_, ec); !ec && size > 0) return;
    fs::remove(partial_, ec);
  }
  void succeeded() { armed_ = false; }

 private:
  const fs::path& partial_;
  const fs::path& validator_;
  bool armed_ = true;
};

// The last byte a "Content-Range: bytes FIRST-LAST/TOTAL" names, when it names one.
std::optional<std::int64_t> lastByteOf(const std::optional<std::string>& contentRange) {
  if (!contentRange) return std::nullopt;
  const std::size_t dash = contentRange->find('-');
  const std::size_t slash = contentRange->find('/', dash == std::string::npos ? 0 : dash);
  if (dash == std::string::npos || slash == std::string::npos || slash == dash + 1 || slash - dash > 19) return std::nullopt;
  std::int64_t last = 0;
  for (std::size_t i = dash + 1; i < slash; ++i) {
    const char c = (*contentRange)[i];
    if (c < '0' || c > '9') return std::nullopt;
    last = last * 10 + (c - '0');
  }
  return last;
}

// The body of a partial answer, which may hold no byte past the range it announces: the
// bytes up to its end come through, one more fails the read before it is stored.
class RangeBody final : public InputStream {
 public:
  RangeBody(std::unique_ptr<InputStream> body, std::int64_t length, std::string range, std::string url)
      : body_(std::move(body)), left_(length), range_(std::move(range)), url_(std::move(url)) {}
  std::int64_t read(char* buffer, std::size_t size) override {
    if (size == 0) return 0;
    if (left_ > 0) {
      std::int64_t n = body_->read(buffer, static_cast<std::size_t>(std::min<std::int64_t>(left_, static_cast<std::int64_t>(size))));
      if (n > 0) left_ -= n;
      return n;
    }
    char extra = 0;
    std::int64_t n = 0;
    while ((n = body_->read(&extra, 1)) == 0) {
    }
    if (n < 0) return -1;
    throw IoFailure("The body of " + url_ + " runs past its Content-Range (" + range_ + ")");
  }
  void close() override { body_->close(); }

 private:
  std::unique_ptr<InputStream> body_;
  std::int64_t left_;
  std::string range_;
  std::string url_;
};

// A body that may hold at most `limit` bytes from `start` on, counted as read (after any
// decoding): the read that passes the limit throws before its bytes are stored, so at most
// `limit` bytes reach the partial file; a declared length past it throws at the first read.
class BoundedBody final : public InputStream {
 public:
  BoundedBody(std::unique_ptr<InputStream> body, std::int64_t limit, std::int64_t start, bool declaredPast,
              std::string url)
      : body_(std::move(body)), limit_(limit), total_(start), declaredPast_(declaredPast), url_(std::move(url)) {}
  std::int64_t read(char* buffer, std::size_t size) override {
    if (declaredPast_ || total_ > limit_) throw tooLarge();
    const std::int64_t n = body_->read(buffer, size);
    if (n > 0) total_ += n;
    if (total_ > limit_) throw tooLarge();
    return n;
  }
  void close() override { body_->close(); }

 private:
  BodyTooLarge tooLarge() const {
    return BodyTooLarge("The body of " + url_ + " is larger than " + std::to_string(limit_) + " bytes");
  }
  std::unique_ptr<InputStream> body_;
  std::int64_t limit_;
  std::int64_t total_;
  bool declaredPast_;
  std::string url_;
};

// Whether a failure says that the disk (or the quota, or the file size limit) has no room:
// a partial file cut short by it can never be resumed into a whole one.
bool noRoom(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::system_error& s) {
    const int code = s.code().value();
    return s.code().category() == std::generic_category() && (code == ENOSPC || code == EDQUOT || code == EFBIG);
  } catch (...) {
    return false;
  }
}

// Whether a partial file that a failure cut short can never be resumed into a whole one:
// the disk had no room, or the body passed its bound (and would again).
bool neverResumable(const std::exception_ptr& e) {
  if (noRoom(e)) return true;
  try {
    std::rethrow_exception(e);
  } catch (const BodyTooLarge&) {
    return true;
  } catch (...) {
    return false;
  }
}

// --- the steps of one transfer (Downloader::doDownload) ---

// The partial file a transfer writes, and its companion holding the validator of the
// response that started it.
struct PartialFile {
  fs::path path;
  fs::path validator;
};

// How far an earlier attempt got.
struct Resume {
  // The bytes to resume from: none without a validator, whose If-Range vouches for them.
  std::int64_t alreadyDownloaded = 0;
  // Bytes of an earlier attempt, whether or not they can be resumed.
  bool staleBytes = false;
  std::optional<std::string> ifRange;
};

Resume resumeOf(const PartialFile& partial) {
  Resume r;
  r.alreadyDownloaded = fileSize(partial.path);
  r.staleBytes = r.alreadyDownloaded > 0;
  if (r.alreadyDownloaded > 0) {
    r.ifRange = readWhole(partial.validator);
    // Without a validator the partial file's origin is unknown: start over.
    if (!r.ifRange || r.ifRange->empty()) r.alreadyDownloaded = 0;
  }
  return r;
}

// The artifact's authentication; a user named without a password takes the first
// credentials that match the URL and that user.
std::optional<core::Authentication> authenticationFor(const core::Artifact& artifact, const std::string& url,
                                                      const std::vector<credentials::DirectCredentials>& credentials) {
  std::optional<core::Authentication> auth = artifact.authentication();
  if (auth && auth->userOnly() && auth->userOpt()) {
    for (const auto& c : credentials) {
      if (c.matches(url, *auth->userOpt())) return c.authentication();
    }
  }
  return auth;
}

// The GET, asking for the rest of the partial file when it can be resumed; the flag tells
// whether the answer continues it.
std::pair<std::unique_ptr<Connection>, bool> connect(const Downloader::Fields& f, const std::string& url,
                                                     const std::optional<core::Authentication>& auth,
                                                     const Resume& resume,
                                                     const std::vector<credentials::DirectCredentials>& credentials) {
  return ConnectionBuilder(url)
      .withAuthentication(auth)
      .withAlreadyDownloaded(resume.alreadyDownloaded)
      .withIfRange(resume.alreadyDownloaded > 0 ? resume.ifRange : std::nullopt)
      .withFollowHttpToHttpsRedirections(f.followHttpToHttpsRedirections)
      .withFollowHttpsToHttpRedirections(f.followHttpsToHttpRedirections)
      .withAutoCredentials(credentials)
      .withMethod("GET")
      .withMaxRedirectionsOpt(f.maxRedirections)
      .withClientSettings(f.client)
      .connectionMaybePartial();
}

// What the status of a response makes of its transfer, every status through this one
// mapping. Only a whole body, or the continuation asked for, goes on; so does a connection
// with no status (a file). The others end it with their error: not found for good (404),
// forbidden (403), unauthorized with the realm the server names (401), not found (410), and
// for any other status the download error of an I/O failure naming it and a redirect not
// followed, as the retry wrapper makes of a failure (thrown under the throw-exceptions switch).
Outcome statusOutcome(Connection& conn, bool partialDownload, const std::string& url, const std::string& shown) {
  const std::optional<int> status = cache_url::responseCode(conn);
  if (!status) return {};
  switch (*status) {
    case 200: return {};
    case 401: return std::unexpected(ArtifactError(ArtifactError::Unauthorized{shown, cache_url::realm(conn)}));
    case 403: return std::unexpected(ArtifactError(ArtifactError::Forbidden{shown}));
    case 404: return std::unexpected(ArtifactError::notFound(shown, true));
    case 410: return std::unexpected(ArtifactError::notFound(shown));
    default: break;
  }
  if (*status == partialContentResponseCode && partialDownload) return {};
  std::string message = "Server returned HTTP response code: " + std::to_string(*status) + " for URL: " + shown;
  if (auto location = cache_url::redirectTo(conn)) message += " (redirect to " + masked(*location) + " not followed)";
  return std::unexpected(Downloader::downloadErrorOf(std::make_exception_ptr(IoFailure(message)), url));
}

// What a response tells besides its body, read before the body is.
struct Response {
  // The body continues the partial file.
  bool partial = false;
  // The length the response declares; negative when it declares none.
  std::int64_t declared = -1;
  // The values of the "X-Checksum-" headers kept, by checksum type.
  std::vector<std::pair<std::string, std::string>> checksumHeaders;
  std::optional<std::int64_t> lastModified;
  bool gzip = false;
};

Response responseOf(Connection& conn, bool partialDownload, const Resume& resume, bool keepHeaderChecksums,
                    CacheLogger& logger, const std::string& shown) {
  Response r;
  r.partial = partialDownload;
  r.declared = conn.contentLength();
  if (r.declared >= 0) {
    logger.downloadLength(shown, partialDownload ? r.declared + resume.alreadyDownloaded : r.declared,
                          resume.alreadyDownloaded, false);
  }
  if (conn.isHttp() && keepHeaderChecksums) {
    for (const auto& t : Downloader::checksumHeader()) {
      if (auto v = conn.header("X-Checksum-" + std::string(t))) r.checksumHeaders.emplace_back(t, *v);
    }
  }
  if (std::int64_t lm = conn.lastModified(); lm >= 1) r.lastModified = lm;
  r.gzip = conn.header("Content-Encoding") == "gzip";
  return r;
}

// Where the body's bytes go in the partial file: after the bytes resumed, or from its start.
std::int64_t startOf(const Response& response, const Resume& resume) {
  return response.partial ? resume.alreadyDownloaded : 0;
}

// The body as it is stored: cut at the end of the range a partial answer announces, decoded
// when gzipped, and held to the transfer's bound when it has one.
std::unique_ptr<InputStream> bodyOf(Connection& conn, const Response& response, const Resume& resume,
                                    std::optional<std::int64_t> maxBytes, std::int32_t bufferSize,
                                    const std::string& shown) {
  std::unique_ptr<InputStream> in = conn.inputStream();
  if (response.partial) {
    const auto range = conn.header("Content-Range");
    if (auto last = lastByteOf(range); last && *last >= resume.alreadyDownloaded) {
      in = std::make_unique<RangeBody>(std::move(in), *last - resume.alreadyDownloaded + 1, *range, shown);
    }
  }
  if (response.gzip) in = gzipInputStream(std::move(in), static_cast<std::size_t>(std::max(bufferSize, 1)));
  if (maxBytes) {
    // A declared length tells the bytes as sent; decoded ones are counted as they come.
    const std::int64_t start = startOf(response, resume);
    const bool declaredPast = !response.gzip && response.declared >= 0 && response.declared > *maxBytes - start;
    in = std::make_unique<BoundedBody>(std::move(in), *maxBytes, start, declaredPast, shown);
  }
  return in;
}

// The validator of the partial file a response starts: its own, or none. A decoded body has
// none (its bytes are not the server's).
void putValidator(Connection& conn, const Response& response, const PartialFile& partial) {
  if (auto v = response.gzip ? std::nullopt : validatorOf(conn)) {
    writeCacheFile(partial.validator, *v);
  } else {
    std::error_code ignored;
    fs::remove(partial.validator, ignored);
  }
}

// Cut short by a full disk or by the body's bound, the partial file goes: it cannot be
// resumed, and kept it would keep the disk full.
void dropIfNeverResumable(const std::exception_ptr& e, const PartialFile& partial) {
  if (!neverResumable(e)) return;
  std::error_code ignored;
  fs::remove(partial.path, ignored);
  fs::remove(partial.validator, ignored);
}

// The body into the partial file, appended to the bytes resumed or over what was there.
//
// The validator of a fresh partial file goes down before its first byte, over the old one
// (the write truncates it first); without a new one the old one goes. Nobody else writes
// beside this file while its lock file is held, and its folder holds that lock file, so this
// needs no turn of the cache-wide structure lock. Over bytes of an earlier attempt it waits
// until they are cut away: a new validator beside them would have the next attempt resume
// this body onto bytes of another.
void receiveBody(const Downloader::Fields& f, Connection& conn, std::unique_ptr<InputStream> in,
                 const Response& response, const Resume& resume, const PartialFile& partial, const std::string& url) {
  const bool freshValidator = !response.partial && conn.isHttp();
  if (freshValidator && !resume.staleBytes) putValidator(conn, response, partial);
  auto out = CacheLocks::withStructureLock(f.location.get(), [&] {
    fs::create_directories(partial.path.parent_path());
    return std::make_unique<FileOutputStream>(
        partial.path, response.partial ? FileOutputStream::Mode::Append : FileOutputStream::Mode::Truncate);
  });
  if (freshValidator && resume.staleBytes) putValidator(conn, response, partial);
  try {
    Downloader::readFullyTo(*in, *out, *f.logger, url, startOf(response, resume), f.bufferSize);
    out->close();
  } catch (...) {
    try {
      out->close();
    } catch (...) {
    }
    in->close();
    dropIfNeverResumable(std::current_exception(), partial);
    throw;
  }
  in->close();
}

// The side files of a complete transfer: every auxiliary file of the old one goes, then each
// checksum the response's headers carried is written beside the side file under its ".part"
// name, dated like the file, and moved in.
void replaceSideFiles(const fs::path& file, const Response& response) {
  paths::CachePath::clearAuxiliaryFiles(file);
  for (const auto& [type, value] : response.checksumHeaders) {
    fs::path side = paths::CachePath::auxiliaryFile(file, type);
    fs::path sideTemp = paths::CachePath::temporaryFile(side);
    fs::create_directories(side.parent_path());
    auto written = os::writeFileAtomically(side, value,
                                           {.temporary = sideTemp,
                                            .mode = kFileMode,
                                            .beforeRename = [&](const fs::path& temp) {
                                              if (response.lastModified) setMtimeMs(temp, *response.lastModified);
                                            }});
    if (!written) throwWriteError(written.error(), sideTemp, side);
  }
}

// The complete partial file onto the cache file, under the structure lock.
void moveIntoPlace(const fs::path& location, const PartialFile& partial, const fs::path& file) {
  CacheLocks::withStructureLock(location, [&] {
    fs::create_directories(file.parent_path());
    fs::rename(partial.path, file);
  });
}

}  // namespace

std::string DownloadResult::toString() const {
  return "DownloadResult(" + url + ", " + file.string() + ", " +
         (errorOpt ? "Some(" + errorOpt->toString() + ")" : std::string("None")) + ")";
}

Downloader::Clock Downloader::systemClock() {
  return [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
}

std::span<const std::string_view> Downloader::checksumHeader() {
  // A constant: downloads still running while the process exits read it.
  static constexpr std::string_view types[] = {"MD5", "SHA1", "SHA256"};
  return types;
}

fs::path Downloader::ttlFile(const fs::path& file) {
  return file.parent_path() / ("." + file.filename().string() + ".checked");
}
fs::path Downloader::errFile(const fs::path& file) {
  return file.parent_path() / ("." + file.filename().string() + ".error");
}

std::optional<std::pair<std::exception_ptr, std::string>> Downloader::unknownProtocol(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const MalformedUrl& m) {
    std::string msg = m.what();
    if (msg.starts_with("unknown protocol: ")) return std::pair(e, msg);
  } catch (...) {
  }
  return std::nullopt;
}

ArtifactError Downloader::downloadErrorOf(const std::exception_ptr& e, const std::string& url) {
  if (throwExceptions()) throw ArtifactException(ArtifactError::downloadError(genericMessage(e, url), e));
  if (auto unknown = unknownProtocol(e)) {
    return ArtifactError::downloadError("Caught " + failureTypeName(e) + " (" + unknown->second +
                                            ") while downloading " + masked(url) + ". Visit " + kCustomProtocolsDoc +
                                            " to learn how to handle custom protocols.",
                                        e);
  }
  return ArtifactError::downloadError(genericMessage(e, url), e);
}

std::optional<ArtifactError> Downloader::fileSystemErrorOf(const std::exception_ptr& e, const std::string& url) {
  try {
    std::rethrow_exception(e);
  } catch (const fs::filesystem_error& failure) {
    const std::string what = failure.path1().empty() ? std::string("the cache") : failure.path1().string();
    ArtifactError error =
        ArtifactError::downloadError("Cannot use " + what + " for " + masked(url) + ": " + failure.code().message(), e);
    if (throwExceptions()) throw ArtifactException(error);
    return error;
  } catch (...) {
    return std::nullopt;
  }
}

Outcome Downloader::downloading(const std::string& url, const Retry& retry, const std::function<Outcome()>& work,
                                const std::function<std::optional<Outcome>()>& ifLocked) {
  return retry.retryOpt(nullptr, [&]() -> std::optional<Outcome> {
    try {
      auto held = CacheLocks::withUrlLock(url, [&]() -> Outcome {
        try {
          return work();
        } catch (const NotFoundFailure& nf) {
          if (std::string(nf.what()).empty()) throw;
          return std::unexpected(ArtifactError::notFound(nf.what()));
        }
      });
      if (held) return held;
      return ifLocked();
    } catch (const ArtifactException&) {
      throw;  // already mapped under the throw-exceptions switch
    } catch (...) {
      auto e = std::current_exception();
      if (isFatal(e)) throw;
      return Outcome(std::unexpect, downloadErrorOf(e, url));
    }
  });
}

std::expected<std::optional<std::int64_t>, ArtifactError> Downloader::contentLength(
    const std::string& url, const std::optional<core::Authentication>& authentication, bool followHttpToHttps,
    bool followHttpsToHttp, const std::vector<credentials::DirectCredentials>& credentials, CacheLogger& logger,
    std::optional<std::int32_t> maxRedirections, const HttpClientSettings& client) {
  auto conn = ConnectionBuilder(url)
                  .withAuthentication(authentication)
                  .withFollowHttpToHttpsRedirections(followHttpToHttps)
                  .withFollowHttpsToHttpRedirections(followHttpsToHttp)
                  .withAutoCredentials(credentials)
                  .withMethod("HEAD")
                  .withMaxRedirectionsOpt(maxRedirections)
                  .withClientSettings(client)
                  .connection();
  ConnectionCloser closer{*conn};
  if (!conn->isHttp()) {
    return std::unexpected(ArtifactError::downloadError("Cannot do HEAD request with connection " + conn->toString() +
                                                        " (" + masked(url) + ")"));
  }
  logger.gettingLength(masked(url));
  std::optional<std::int64_t> length;
  try {
    int status = conn->responseCode().value_or(0);
    // Only a successful answer with the bytes as stored tells the file's length.
    if (status / 100 == 2 && !conn->header("Content-Encoding")) {
      std::int64_t n = conn->contentLength();
      if (n >= 0) length = n;
    }
  } catch (...) {
    logger.gettingLengthResult(masked(url), std::nullopt);
    throw;
  }
  logger.gettingLengthResult(masked(url), length);
  return length;
}

void Downloader::readFullyTo(InputStream& in, OutputStream& out, CacheLogger& logger, const std::string& url,
                             std::int64_t alreadyDownloaded, std::int32_t bufferSize) {
  if (bufferSize < 1) throw std::invalid_argument("buffer size below 1: " + std::to_string(bufferSize));
  // Left unfilled: only what a read hands over is ever written out, and clearing a whole
  // buffer of the default size would cost more than a small file's transfer.
  const auto size = static_cast<std::size_t>(bufferSize);
  const auto buffer = std::make_unique_for_overwrite<char[]>(size);
  std::int64_t total = alreadyDownloaded;
  const std::string shown = masked(url);
  for (;;) {
    std::int64_t n = in.read(buffer.get(), size);
    if (n < 0) return;
    out.write(buffer.get(), static_cast<std::size_t>(n));
    total += n;
    logger.downloadProgress(shown, total);
  }
}

Downloader::Downloader(Fields fields)
    : f_(std::move(fields)),
      retry_(f_.retryCount, f_.retryBackoffInitialDelay, f_.retryBackoffMultiplier),
      cacheErrors_(f_.artifact.changing() || f_.artifact.extra().count("cache-errors") > 0),
      actualCachePolicy_(CachePolicy::FetchMissing) {
  CachePolicy p = f_.cachePolicy.acceptChanging();
  if (p == CachePolicy::UpdateChanging && !f_.artifact.changing()) {
    actualCachePolicy_ = CachePolicy::FetchMissing;
  } else if ((p == CachePolicy::LocalUpdateChanging || p == CachePolicy::LocalOnlyIfValid) &&
             !f_.artifact.changing() && f_.artifact.extra().count("check") == 0) {
    actualCachePolicy_ = CachePolicy::LocalOnly;
  } else {
    actualCachePolicy_ = p;
  }
}

Outcome Downloader::remote(const fs::path& file, const std::string& url, bool keepHeaderChecksums,
                           const std::function<bool()>& recheck,
                           const std::vector<credentials::DirectCredentials>& credentials,
                           std::optional<std::int64_t> maxBytes) const {
  const fs::path partialFile = paths::CachePath::temporaryFile(file);
  const std::string shown = masked(url);
  f_.logger->downloadingArtifact(shown, f_.artifact);
  auto waiter = [&]() -> std::optional<Outcome> { return checkDownload(file, url, credentials, partialFile); };
  Outcome result;
  try {
    result = downloading(
        url, retry_,
        [&]() -> Outcome {
          auto fileWaiter = waiter;
          return CacheLocks::withLockOr<Outcome>(
              f_.location.get(), file, retry_,
              [&]() -> Outcome {
                if (!recheck()) return {};
                return doDownload(file, url, keepHeaderChecksums, credentials, partialFile, maxBytes);
              },
              [&]() { return fileWaiter(); });
        },
        [&]() { return waiter(); });
  } catch (...) {
    f_.logger->downloadedArtifact(shown, false);
    throw;
  }
  f_.logger->downloadedArtifact(shown, result.has_value());
  return result;
}

Outcome Downloader::doDownload(const fs::path& file, const std::string& url, bool keepHeaderChecksums,
                               const std::vector<credentials::DirectCredentials>& credentials,
                               const fs::path& partialFile, std::optional<std::int64_t> maxBytes) const {
  const std::string shown = masked(url);
  const PartialFile partial{partialFile, paths::CachePath::auxiliaryFile(file, "part-validator")};
  UnresumablePartialDrop dropUnresumable(partial.path, partial.validator);
  const Resume resume = resumeOf(partial);
  auto [conn, partialDownload] = connect(f_, url, authenticationFor(f_.artifact, url, credentials), resume, credentials);
  ConnectionCloser closer{*conn};
  if (Outcome answer = statusOutcome(*conn, partialDownload, url, shown); !answer) return answer;
  const Response response = responseOf(*conn, partialDownload, resume, keepHeaderChecksums, *f_.logger, shown);
  std::unique_ptr<InputStream> in = bodyOf(*conn, response, resume, maxBytes, f_.bufferSize, shown);
  receiveBody(f_, *conn, std::move(in), response, resume, partial, url);
  replaceSideFiles(file, response);
  moveIntoPlace(f_.location.get(), partial, file);
  dropUnresumable.succeeded();
  if (response.lastModified) setMtimeMs(file, *response.lastModified);
  doTouchCheckFile(file, url, true);
  return {};
}

std::optional<Outcome> Downloader::checkDownload(const fs::path& file, const std::string& url,
                                                 const std::vector<credentials::DirectCredentials>& credentials,
                                                 const fs::path& partialFile, std::chrono::milliseconds pause) const {
  const std::string shown = masked(url);
  auto expected = [&]() -> std::optional<std::int64_t> {
    auto r = contentLength(url, f_.artifact.authentication(), f_.followHttpToHttpsRedirections,
                           f_.followHttpsToHttpRedirections, credentials, *f_.logger, f_.maxRedirections, f_.client);
    return r ? *r : std::nullopt;
  };
  if (fs::exists(file)) {
    auto e = expected();
    if (e) f_.logger->downloadLength(shown, *e, *e, true);
    std::int64_t got = fileSize(file);
    if (e && got != *e) return Outcome(std::unexpect, ArtifactError::wrongLength(got, *e, fs::absolute(file).string()));
    return Outcome();
  }
  if (f_.pollSleep) {
    f_.pollSleep(pause);
  } else {
    std::this_thread::sleep_for(pause);
  }
  std::int64_t current = fileSize(partialFile);
  if (current == 0 && fs::exists(file)) {
    auto e = expected();
    if (e) f_.logger->downloadLength(shown, *e, *e, true);
    return Outcome();
  }
  if (auto e = expected()) f_.logger->downloadLength(shown, *e, current, true);
  return std::nullopt;
}

std::expected<std::optional<std::int64_t>, ArtifactError> Downloader::urlLastModified(
    const std::string& url, std::optional<std::int64_t> currentLastModified, CacheLogger& logger,
    const std::vector<credentials::DirectCredentials>& credentials) const {
  const std::string shown = masked(url);
  try {
    auto conn = ConnectionBuilder(url)
                    .withAuthentication(f_.artifact.authentication())
                    .withFollowHttpToHttpsRedirections(f_.followHttpToHttpsRedirections)
                    .withFollowHttpsToHttpRedirections(f_.followHttpsToHttpRedirections)
                    .withAutoCredentials(credentials)
                    .withMethod("HEAD")
                    .withMaxRedirectionsOpt(f_.maxRedirections)
                    .withClientSettings(f_.client)
                    .connection();
    ConnectionCloser closer{*conn};
    if (!conn->isHttp()) {
      return std::unexpected(ArtifactError::downloadError("Cannot do HEAD request with connection " +
                                                          conn->toString() + " (" + shown + ")"));
    }
    logger.checkingUpdates(shown, currentLastModified);
    std::optional<std::int64_t> remoteTime;
    try {
      if (std::int64_t lm = conn->lastModified(); lm >= 1) remoteTime = lm;
    } catch (...) {
      logger.checkingUpdatesResult(shown, currentLastModified, std::nullopt);
      throw;
    }
    logger.checkingUpdatesResult(shown, currentLastModified, remoteTime);
    return remoteTime;
  } catch (const ArtifactException&) {
    throw;
  } catch (...) {
    auto e = std::current_exception();
    if (isFatal(e)) throw;
    std::string message = "Caught " + failureTypeName(e);
    if (auto m = failureMessage(e); !m.empty()) message += " (" + m + ")";
    message += " while getting last modified time of " + shown;
    ArtifactError error = ArtifactError::downloadError(message, e);
    if (throwExceptions()) throw ArtifactException(error);
    return std::unexpected(error);
  }
}

std::optional<std::int64_t> Downloader::fileLastModified(const fs::path& file) { return mtimeMs(file); }

std::optional<std::int64_t> Downloader::lastCheck(const fs::path& file) { return mtimeMs(ttlFile(file)); }

void Downloader::doTouchCheckFile(const fs::path& file, const std::string& url, bool updateLinks) const {
  const std::int64_t now = f_.clock();
  const fs::path check = ttlFile(file);
  touchCheckFile(check, now);
  if (!updateLinks || file.filename() != ".directory") return;
  const fs::path links = paths::CachePath::auxiliaryFile(file, "links");
  try {
    auto content = readWhole(file);
    if (!content) throw IoFailure("cannot read " + file.string());
    auto entries = util::WebPage::listElements(url, *content);
    // An unparsable page leaves no links file behind.
    if (!entries) throw IoFailure("cannot list " + file.string() + ": " + entries.error());
    std::string joined;
    for (std::size_t i = 0; i < entries->size(); ++i) {
      if (i) joined += '\n';
      joined += (*entries)[i];
    }
    writeCacheFile(links, joined);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    std::error_code ignored;
    fs::remove(links, ignored);
  }
}

}  // namespace pelorand::cache
