// The failures the download engine throws below the attempt wrapper, which turns them into
// download errors naming their type. `failureTypeName` gives that name.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace pelorand::cache {

// An input/output failure: a broken connection, a short body, an error status's body.
class IoFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A remote or local file that is not there (HTTP 404 or 410 when its body is opened, a
// missing local file); the message is the URL or path.
class NotFoundFailure : public IoFailure {
 public:
  using IoFailure::IoFailure;
};

// A URL text that cannot be made into a URL: "no protocol: x", "unknown protocol: s3".
class MalformedUrl : public IoFailure {
 public:
  using IoFailure::IoFailure;
};

// A failure of the TLS layer (handshake, peer verification, protocol).
class TlsFailure : public IoFailure {
 public:
  using IoFailure::IoFailure;
};

// A body longer than its request allows, counted after decoding. It is the same on every
// attempt, so it is worth no other, and its partial file can never become a whole one.
class BodyTooLarge : public IoFailure {
 public:
  using IoFailure::IoFailure;
};

// More redirects and credential retries than the limit allows.
class TooManyRedirections : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The failure's type name ("pelorand::cache::IoFailure"), for messages.
std::string failureTypeName(const std::exception_ptr& error);
// Its message, empty when it has none or is no std::exception.
std::string failureMessage(const std::exception_ptr& error);

}  // namespace pelorand::cache
