/*
 * Turns a URL text into a connection and runs its exchange, over libcurl for http and https and by
 * plain file access for file URLs. CacheUrl::url() checks the scheme and CacheUrl::open() picks
 * the class. An HTTP connection stays silent until the status, a header or the body is asked for:
 * send() then configures the handle, and pump() drives it while callbacks fill the status, header
 * list and body buffer that the getters read. Method and request headers must therefore be set
 * before the first getter. Handles are borrowed from a thread-local slot and returned by close(),
 * so close a connection before its thread ends.
 */
#include "pelorand/cache/download/connection.h"

#include "pelorand/cache/download/crypto_library.h"

#include "pelorand/core/artifact.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <optional>
#include <string>

#include "pelorand/os/never_destroyed.h"
#include "pelorand/os/shared_library.h"
#include "pelorand/util/text/ascii.h"

namespace pelorand::cache {
namespace {

// A header line's name or value: blanks off its start, blanks and the line break off its end.
std::string headerText(std::string_view s) {
  return std::string(util::ascii::trimEndIf(util::ascii::trimStartIf(s, util::ascii::isSpaceOrTab), [](char c) {
    return util::ascii::isSpaceOrTab(c) || util::ascii::isLineBreak(c);
  }));
}

// libcurl is opened at the first HTTP connection, not at start: a process that finds
// everything in its cache then never loads it nor the thirty-odd libraries it pulls in,
// which would cost more than the rest of a warm run's start.
struct Curl {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_pause) easy_pause;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_strerror) multi_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_getdate) getdate;
};

// Either `api` is set, or it is empty and `error` holds the reason that curl() throws.
struct LoadedCurl {
  std::optional<Curl> api;
  std::string error;
};

LoadedCurl loadCurl() {
  LoadedCurl out;
  // Never closed: handles live in thread-local slots until their threads end.
  auto library = os::SharedLibrary::open("libcurl.so.4", "libcurl");
  if (!library) {
    out.error = library.error();
    return out;
  }
  Curl c{};
  std::string& e = out.error;
  // The chain stops at the first function that fails to bind, so later binds cannot replace its
  // reason. The table is published only when complete, which is why callers call through it
  // without null tests.
  if (library->bind("curl_global_init", c.global_init, e) && library->bind("curl_easy_init", c.easy_init, e) &&
      library->bind("curl_easy_cleanup", c.easy_cleanup, e) && library->bind("curl_easy_reset", c.easy_reset, e) &&
      library->bind("curl_easy_setopt", c.easy_setopt, e) && library->bind("curl_easy_pause", c.easy_pause, e) &&
      library->bind("curl_easy_strerror", c.easy_strerror, e) && library->bind("curl_multi_init", c.multi_init, e) &&
      library->bind("curl_multi_cleanup", c.multi_cleanup, e) &&
      library->bind("curl_multi_add_handle", c.multi_add_handle, e) &&
      library->bind("curl_multi_remove_handle", c.multi_remove_handle, e) &&
      library->bind("curl_multi_perform", c.multi_perform, e) && library->bind("curl_multi_poll", c.multi_poll, e) &&
      library->bind("curl_multi_info_read", c.multi_info_read, e) &&
      library->bind("curl_multi_strerror", c.multi_strerror, e) && library->bind("curl_slist_append", c.slist_append, e) &&
      library->bind("curl_slist_free_all", c.slist_free_all, e) && library->bind("curl_getdate", c.getdate, e)) {
    out.api = c;
  }
  return out;
}

// The library's functions, loaded and initialised once; a failure to load is an I/O failure
// of every connection.
const Curl& curl() {
  // A static's initialiser runs once even when several threads arrive together. A failed load is
  // kept too: later calls throw the same error without trying again.
  static const os::NeverDestroyed<LoadedCurl> loaded([] {
    // Before the HTTP library starts libcrypto, which it would free in an exit handler.
    keepCryptoThroughExit();
    LoadedCurl l = loadCurl();
    if (l.api) l.api->global_init(CURL_GLOBAL_DEFAULT);
    return l;
  }());
  if (!loaded->api) throw IoFailure(loaded->error);
  return *loaded->api;
}

// One easy and one multi handle per thread, reused so that connections to a host are kept
// open between requests. A second connection opened on a thread that still holds one gets
// handles of its own.
struct Handles {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  // True while a connection holds this pair; the constructor sets it and close() clears it.
  bool busy = false;
  // libcurl wants an easy handle detached before either handle is freed. The null tests also keep
  // a thread that made no HTTP connection from loading libcurl as it ends.
  ~Handles() {
    if (multi && easy) curl().multi_remove_handle(multi, easy);
    if (easy) curl().easy_cleanup(easy);
    if (multi) curl().multi_cleanup(multi);
  }
};
thread_local Handles tHandles;

// Unread body bytes at which onBody() pauses the transfer. The test comes before the append, so
// the buffer can pass this mark by one chunk.
constexpr std::size_t kMaxBuffered = 1 << 20;

// The URL without user information: credentials only ever come from the headers we set.
std::string withoutUserInfo(const std::string& url) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  std::size_t start = scheme + 3;
  std::size_t end = url.find_first_of("/?#", start);
  std::size_t at = url.rfind('@', end == std::string::npos ? std::string::npos : end);
  if (at == std::string::npos || at < start) return url;
  return url.substr(0, start) + url.substr(at + 1);
}

// One request and its answer. The flags move one way: sent_, then headersDone_ once a final header
// block is in, then done_ when libcurl reports the end, so an object cannot be sent twice. libcurl
// holds `this` for its callbacks while the handle is attached.
class HttpConnection final : public Connection {
 public:
  HttpConnection(std::string url, const HttpClientSettings& settings) : url_(std::move(url)), settings_(settings) {
    // Called for its effect: it loads libcurl, or throws before any handle is touched.
    curl();
    if (!tHandles.busy) {
      if (!tHandles.easy) tHandles.easy = curl().easy_init();
      if (!tHandles.multi) tHandles.multi = curl().multi_init();
      if (!tHandles.easy || !tHandles.multi) throw IoFailure("cannot set up an HTTP client");
      tHandles.busy = true;
      easy_ = tHandles.easy;
      multi_ = tHandles.multi;
      owner_ = &tHandles;
    } else {
      // owner_ stays null here, which tells close() to free this pair instead of returning it.
      easy_ = curl().easy_init();
      multi_ = curl().multi_init();
      if (!easy_ || !multi_) throw IoFailure("cannot set up an HTTP client");
    }
  }
  ~HttpConnection() override { close(); }

  bool isHttp() const override { return true; }
  const std::string& url() const override { return url_; }
  std::string toString() const override { return "HttpConnection:" + core::Artifact::maskUserInfo(url_); }

  void setRequestMethod(const std::string& method) override { method_ = method; }
  void setRequestProperty(const std::string& name, const std::string& value) override {
    // Names match without case, so setting "accept" after "Accept" changes the value in place and
    // keeps the first spelling. Appending instead would send the header twice.
    for (auto& [k, v] : requestHeaders_) {
      if (util::ascii::equalsIgnoreCase(k, name)) {
        v = value;
        return;
      }
    }
    requestHeaders_.emplace_back(name, value);
  }

  std::optional<int> responseCode() override {
    send();
    // Returns at once when the headers are already in, so the other getters can call this freely.
    pump(true);
    return status_;
  }
  std::optional<std::string> header(std::string_view name) override {
    responseCode();
    std::optional<std::string> found;
    for (const auto& [k, v] : responseHeaders_) {
      if (util::ascii::equalsIgnoreCase(k, name)) found = v;
    }
    return found;
  }
  std::int64_t contentLength() override {
    auto value = header("Content-Length");
    if (!value || value->empty()) return -1;
    std::int64_t n = 0;
    for (char c : *value) {
      // Checked before multiplying: with n at most (INT64_MAX - 9) / 10, n * 10 + 9 still fits. A
      // sign, a comma or a length too large gives -1 instead of a wrong number. "42" goes through
      // 4 to 42.
      if (c < '0' || c > '9' || n > (INT64_MAX - 9) / 10) return -1;
      n = n * 10 + (c - '0');
    }
    return n;
  }
  std::int64_t lastModified() override {
    auto value = header("Last-Modified");
    if (!value) return 0;
    time_t t = curl().getdate(value->c_str(), nullptr);
    // getdate() gives seconds, or -1 for text it cannot read. One minute past the epoch becomes
    // 60000; a date at or before the epoch counts as missing.
    return t <= 0 ? 0 : static_cast<std::int64_t>(t) * 1000;
  }

  std::unique_ptr<InputStream> inputStream() override {
    // Waits for the headers, so a refusal surfaces here and not in the first read. Statuses below
    // 400, redirects included, yield their body.
    int status = responseCode().value_or(0);
    if (status >= 400) {
      if (status == 404 || status == 410) throw NotFoundFailure(core::Artifact::maskUserInfo(url_));
      throw IoFailure("Server returned HTTP response code: " + std::to_string(status) +
                      " for URL: " + core::Artifact::maskUserInfo(url_));
    }
    return std::make_unique<Body>(this);
  }

  void close() override {
    // A null easy_ marks a closed connection and makes a repeated call do nothing. The order below
    // matters: detach the handle, free the header list it was using, then reset or free it. The
    // reset drops this object's options and callback pointers before the next borrower sees the
    // handle, yet leaves live network connections open for reuse.
    if (!easy_) return;
    if (added_) curl().multi_remove_handle(multi_, easy_);
    added_ = false;
    if (headerList_) curl().slist_free_all(headerList_);
    headerList_ = nullptr;
    if (owner_ != nullptr) {
      curl().easy_reset(easy_);
      owner_->busy = false;  // the handles of the thread that opened the connection
    } else {
      curl().easy_cleanup(easy_);
      curl().multi_cleanup(multi_);
    }
    easy_ = nullptr;
    multi_ = nullptr;
  }

 private:
  // A view that owns nothing: it must not outlive its connection, and two bodies of one connection
  // would share a single read position.
  class Body final : public InputStream {
   public:
    explicit Body(HttpConnection* c) : c_(c) {}
    std::int64_t read(char* buffer, std::size_t size) override { return c_->readBody(buffer, size); }

   private:
    HttpConnection* c_;
  };

  // Configures the handle and attaches it; bytes first move when pump() runs. Numeric options are
  // passed as long because setopt is variadic and reads a long.
  void send() {
    if (sent_) return;
    if (!easy_) throw IoFailure("connection closed: " + core::Artifact::maskUserInfo(url_));
    sent_ = true;
    errorBuffer_[0] = '\0';
    // libcurl copies string options, so this local may go once the call returns. The header list
    // and the error buffer are not copied and live in members.
    const std::string target = withoutUserInfo(url_);
    curl().easy_setopt(easy_, CURLOPT_URL, target.c_str());
    // With the user information stripped from the URL, this leaves requestHeaders_ as the source
    // of credentials.
    curl().easy_setopt(easy_, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    curl().easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect comes back as an ordinary answer, so the caller can decide where to go and which
    // credentials to take along.
    curl().easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for timeouts, which would disturb a process with several
    // threads.
    curl().easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    // Sends "/a/../b" as written instead of folding it to "/b".
    curl().easy_setopt(easy_, CURLOPT_PATH_AS_IS, 1L);
    // Bodies arrive as transferred, so byte counts agree with Content-Length and range offsets.
    curl().easy_setopt(easy_, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl().easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 has the certificate's name checked against the host.
    curl().easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    if (settings_.caFile) curl().easy_setopt(easy_, CURLOPT_CAINFO, settings_.caFile->c_str());
    // Limits a stall, not the total time: a large download may run long as long as bytes keep
    // coming.
    curl().easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl().easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings_.lowSpeedTime.count()));
    curl().easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer_.data());
    if (method_ == "HEAD") {
      // Tells libcurl that no body follows; with just the method word changed it would wait for
      // the length the headers announce.
      curl().easy_setopt(easy_, CURLOPT_NOBODY, 1L);
      // Closed once answered: a server that sends a body after a HEAD's headers (which
      // announce the GET's length, so nothing tells it apart) would have that body read as
      // the next request's answer on this connection.
      curl().easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L);
    } else if (method_ != "GET") {
      // Replaces the method word only; the exchange otherwise runs like a GET.
      curl().easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method_.c_str());
    }
    for (const auto& [k, v] : requestHeaders_) {
      // "Name;" is how the client sends a header with an empty value.
      std::string line = v.empty() ? k + ";" : k + ": " + v;
      // The list copies each line, but the handle keeps pointing to the list, so it is freed in
      // close() after detaching.
      headerList_ = curl().slist_append(headerList_, line.c_str());
    }
    curl().easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);
    curl().easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &HttpConnection::onHeader);
    curl().easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl().easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &HttpConnection::onBody);
    curl().easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    if (curl().multi_add_handle(multi_, easy_) != CURLM_OK) throw IoFailure("cannot start an HTTP request");
    added_ = true;
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    auto* c = static_cast<HttpConnection*>(self);
    // libcurl passes one whole line per call, without a terminating zero.
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      // Each status line starts a new header block, so fields of an interim answer do not mix with
      // the final ones. In "HTTP/1.1 200 OK" the space is at 8 and the three characters after it
      // give 200; without a space the status is 0.
      c->responseHeaders_.clear();
      auto space = line.find(' ');
      c->status_ = space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
      c->headersDone_ = false;
    } else if (line.empty()) {
      // The blank line after a 1xx answer ends an interim block; the real one is still to come.
      if (c->status_ >= 200) c->headersDone_ = true;
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      c->responseHeaders_.emplace_back(headerText(line.substr(0, colon)), headerText(line.substr(colon + 1)));
    }
    return size * count;
  }

  static size_t onBody(char* data, size_t size, size_t count, void* self) {
    auto* c = static_cast<HttpConnection*>(self);
    std::size_t n = size * count;
    // Holds back a server that is faster than the reader. Nothing is appended when pausing,
    // because libcurl hands over the same chunk again after the transfer resumes. Returning a
    // short count instead would abort it.
    if (c->buffered() >= kMaxBuffered) {
      c->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    c->buffer_.append(data, n);
    return n;
  }

  // Bytes received but not yet read: 100 appended and 30 read leave 70.
  std::size_t buffered() const { return buffer_.size() - bufferPos_; }

  // Drives the transfer until the headers are in (or some body is buffered), or it ends.
  void pump(bool untilHeaders) {
    // A finished transfer needs no handle, so its results stay readable after close(); an
    // unfinished one cannot go on.
    if (!easy_ && !done_) throw IoFailure("connection closed: " + core::Artifact::maskUserInfo(url_));
    auto satisfied = [&] { return untilHeaders ? headersDone_ : buffered() > 0; };
    while (!done_ && !satisfied()) {
      if (paused_) {
        // Cleared before the call, since resuming can deliver the held chunk through onBody() at
        // once, which may pause again. The test after it avoids polling with data in hand.
        paused_ = false;
        curl().easy_pause(easy_, CURLPAUSE_CONT);
        if (satisfied()) break;
      }
      int running = 0;
      CURLMcode mc = curl().multi_perform(multi_, &running);
      if (mc != CURLM_OK) throw IoFailure(std::string("HTTP client failure: ") + curl().multi_strerror(mc));
      int left = 0;
      while (CURLMsg* msg = curl().multi_info_read(multi_, &left)) {
        // This multi handle carries one transfer, so a DONE message is about this request.
        if (msg->msg == CURLMSG_DONE) {
          done_ = true;
          result_ = msg->data.result;
        }
      }
      if (done_ || satisfied()) break;
      // Wakes on socket activity or after a second at the latest, so that libcurl's stall check
      // gets its turn.
      curl().multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
    // Data that arrived before a failure is handed out first. If 500 bytes come and the link
    // drops, those can be read and the next read throws.
    if (done_ && result_ != CURLE_OK && !satisfied()) throwResult();
    if (done_ && untilHeaders && !headersDone_) throw IoFailure("no response from " + core::Artifact::maskUserInfo(url_));
  }

  [[noreturn]] void throwResult() {
    // The HTTP client refuses a header past its size limit as if memory ran out.
    if (result_ == CURLE_OUT_OF_MEMORY && !headersDone_) {
      throw IoFailure("The response header of " + core::Artifact::maskUserInfo(url_) + " is too large");
    }
    // The buffer has the specific cause when libcurl wrote one; otherwise its general text for the
    // code is used.
    std::string detail = errorBuffer_[0] ? std::string(errorBuffer_.data()) : curl().easy_strerror(result_);
    std::string message = detail + " (" + core::Artifact::maskUserInfo(url_) + ")";
    switch (result_) {
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CERTPROBLEM:
      case CURLE_SSL_CIPHER:
      case CURLE_SSL_CACERT_BADFILE:
      case CURLE_SSL_ISSUER_ERROR:
        throw TlsFailure(message);
      default:
        throw IoFailure(message);
    }
  }

  std::int64_t readBody(char* out, std::size_t size) {
    if (size == 0) return 0;
    if (buffered() == 0) {
      buffer_.clear();
      bufferPos_ = 0;
      // A failed transfer must throw here: -1 would pass a truncated body off as complete.
      if (done_) {
        if (result_ != CURLE_OK) throwResult();
        return -1;
      }
      pump(false);
      if (buffered() == 0) return -1;
    }
    // May return less than asked: with 100 bytes buffered and room for 64, reads give 64, then 36,
    // and the one after that pumps again.
    std::size_t n = std::min(size, buffered());
    std::memcpy(out, buffer_.data() + bufferPos_, n);
    bufferPos_ += n;
    return static_cast<std::int64_t>(n);
  }

  std::string url_;
  // A copy, so the caller's settings need not outlive the connection.
  HttpClientSettings settings_;
  std::string method_ = "GET";
  std::vector<std::pair<std::string, std::string>> requestHeaders_;
  std::vector<std::pair<std::string, std::string>> responseHeaders_;
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  Handles* owner_ = nullptr;  // set when the thread's own handles are borrowed
  bool added_ = false;
  bool sent_ = false;
  bool headersDone_ = false;
  bool done_ = false;
  bool paused_ = false;
  int status_ = 0;
  CURLcode result_ = CURLE_OK;
  curl_slist* headerList_ = nullptr;
  std::string buffer_;
  std::size_t bufferPos_ = 0;
  std::array<char, CURL_ERROR_SIZE> errorBuffer_{};
};

std::string percentDecode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Testing both digits first keeps stoi() from throwing. "a%20b" becomes "a b", while "100%"
    // and "%4" stay as they are. Decoded text is not scanned again, so "%2541" gives "%41".
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Nothing is held open: each query looks at the file anew, so answers can change between calls.
class FileConnection final : public Connection {
 public:
  explicit FileConnection(std::string url) : url_(std::move(url)) {
    std::string_view rest = std::string_view(url_).substr(url_.find(':') + 1);
    if (rest.starts_with("//")) {
      auto slash = rest.find('/', 2);
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    // Cut before decoding, so an encoded "%3F" or "%23" remains part of the file name.
    if (auto q = rest.find_first_of("?#"); q != std::string_view::npos) rest = rest.substr(0, q);
    path_ = percentDecode(rest);
  }
  bool isHttp() const override { return false; }
  const std::string& url() const override { return url_; }
  std::string toString() const override { return "FileConnection:" + url_; }
  std::optional<int> responseCode() override { return std::nullopt; }
  std::int64_t contentLength() override {
    struct stat st {};
    return ::stat(path_.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
  }
  std::int64_t lastModified() override {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) return 0;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  }
  std::unique_ptr<InputStream> inputStream() override {
    struct stat st {};
    // A directory is reported as not found, since it has no body to read.
    if (::stat(path_.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) throw NotFoundFailure(path_);
    return std::make_unique<FileInputStream>(path_);
  }
  void close() override {}

 private:
  std::string url_;
  std::string path_;
};

bool validScheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

// Handlers of further schemes, by scheme. None is registered; nothing is ever loaded by name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 0> kHandlerRegistry{};

}  // namespace

std::optional<std::string> CacheUrl::handlerFor(const std::string& text) {
  // The registry is fixed when the program is built, so a lookup needs no lock and no memo.
  const std::string_view scheme = std::string_view(text).substr(0, text.find(':'));
  for (const auto& [s, name] : kHandlerRegistry) {
    if (s == scheme) return std::string(name);
  }
  return std::nullopt;
}

CacheUrl::Url CacheUrl::url(const std::string& text) {
  auto colon = text.find(':');
  // A colon alone is not enough: "/tmp/a:b" fails because '/' cannot stand in a scheme, and ":x"
  // because the scheme is empty.
  if (colon == std::string::npos || !validScheme(std::string_view(text).substr(0, colon))) {
    throw MalformedUrl("no protocol: " + core::Artifact::maskUserInfo(text));
  }
  std::string scheme = util::ascii::toLower(text.substr(0, colon));
  (void)handlerFor(text);
  if (scheme != "http" && scheme != "https" && scheme != "file") throw MalformedUrl("unknown protocol: " + scheme);
  return Url{text, scheme};
}

std::unique_ptr<Connection> CacheUrl::open(const Url& url, const HttpClientSettings& settings) {
  // Expects a Url made by url(): a scheme other than "file" is taken for HTTP.
  if (url.scheme == "file") return std::make_unique<FileConnection>(url.text);
  return std::make_unique<HttpConnection>(url.text, settings);
}

void CacheUrl::closeConn(Connection& connection) noexcept { connection.close(); }

}  // namespace pelorand::cache
