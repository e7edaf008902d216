// Connections of the download engine: a URL made from a text (`CacheUrl::url`), a connection
// opened on it without sending anything, its request set-up, and the response read back
// (status, headers, body). HTTP(S) goes through libcurl easy handles kept per thread, with
// the library's own redirect following off, TLS verification on, no decoding of content
// encodings and only the headers we set; a connection that answered a HEAD is not kept for
// the next request. "file:" URLs are read natively. Scheme handlers come
// from a compile-time registry, which is empty: other schemes are "unknown protocol".
#pragma once

#include "pelorand/cache/download/download_failures.h"
#include "pelorand/cache/download/streams.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelorand::cache {

class Connection {
 public:
  virtual ~Connection() = default;

  virtual bool isHttp() const = 0;  // HTTP or HTTPS
  virtual const std::string& url() const = 0;
  // "HttpConnection:" or "FileConnection:" followed by the URL (user information masked).
  virtual std::string toString() const = 0;

  // Request set-up, before anything is sent (HTTP only; others ignore them).
  virtual void setRequestMethod(const std::string&) {}
  // Sets a request header; setting a name again replaces its value.
  virtual void setRequestProperty(const std::string&, const std::string&) {}

  // Sends the request when not sent yet and gives the status (none for non-HTTP).
  virtual std::optional<int> responseCode() = 0;
  // The last value of a response header, compared without letter case; none when absent.
  virtual std::optional<std::string> header(std::string_view) { return std::nullopt; }
  // Content-Length, or -1 when missing or not a number.
  virtual std::int64_t contentLength() = 0;
  // Last-Modified in ms since the epoch, 0 when missing or unreadable.
  virtual std::int64_t lastModified() = 0;

  // The body. For HTTP, a status of 400 or more throws: NotFoundFailure for 404 and 410,
  // IoFailure naming the status otherwise. A missing local file throws NotFoundFailure.
  virtual std::unique_ptr<InputStream> inputStream() = 0;
  // Releases the connection and its streams; safe to call more than once.
  virtual void close() = 0;
};

// Settings of the HTTP client that are not request headers.
struct HttpClientSettings {
  // A transfer slower than 1 byte/s for this long fails (a stalled server).
  std::chrono::seconds lowSpeedTime{600};
  // Tests only: a CA bundle to verify servers with instead of the system's.
  std::optional<std::string> caFile;
  friend bool operator==(const HttpClientSettings&, const HttpClientSettings&) = default;
};

struct CacheUrl {
  // A parsed URL text: its scheme decides the connection kind.
  struct Url {
    std::string text;
    std::string scheme;
  };

  // Throws MalformedUrl: "no protocol: " + text without a scheme, "unknown protocol: " +
  // scheme for a scheme neither a handler nor the client serves.
  static Url url(const std::string& text);
  // The scheme's handler name when the registry has one (it has none).
  static std::optional<std::string> handlerFor(const std::string& text);
  static std::unique_ptr<Connection> open(const Url& url, const HttpClientSettings& settings = {});
  static void closeConn(Connection& connection) noexcept;
};

}  // namespace pelorand::cache
