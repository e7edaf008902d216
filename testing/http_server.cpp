#include "testing/http_server.h"

#include <httplib.h>

#include <algorithm>
#include <stdexcept>

#include "pelorand/util/text/ascii.h"

namespace testing_support {
namespace {

// "bytes=N-" or "bytes=N-M": the first and last byte asked (last absent: to the end).
bool parseRange(const std::string& value, std::size_t& first, std::optional<std::size_t>& last) {
  if (value.rfind("bytes=", 0) != 0) return false;
  std::string spec = value.substr(6);
  auto dash = spec.find('-');
  if (dash == std::string::npos || dash == 0 || spec.find(',') != std::string::npos) return false;
  try {
    std::size_t used = 0;
    first = std::stoull(spec.substr(0, dash), &used);
    if (used != dash) return false;
    std::string tail = spec.substr(dash + 1);
    if (tail.empty()) {
      last.reset();
      return true;
    }
    last = std::stoull(tail, &used);
    return used == tail.size() && *last >= first;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::optional<std::string> HttpRequestRecord::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (pelorand::util::ascii::equalsIgnoreCase(k, name)) return v;
  }
  return std::nullopt;
}

struct TestHttpServer::State {
  mutable std::mutex mutex;
  std::condition_variable released;
  std::map<std::string, std::shared_ptr<const HttpResource>> files;
  std::map<std::string, HttpHandler> routes;
  std::map<std::string, HttpFault> faults;
  std::vector<HttpRequestRecord> log;
  std::uint64_t releaseGeneration = 0;
  bool stopping = false;
};

TestHttpServer::TestHttpServer(int keepAliveSeconds)
    : state_(std::make_shared<State>()), server_(std::make_unique<httplib::Server>()) {
  start(keepAliveSeconds);
}

TestHttpServer::TestHttpServer(int keepAliveSeconds, const Tls& tls)
    : state_(std::make_shared<State>()),
      server_(std::make_unique<httplib::SSLServer>(tls.certFile.c_str(), tls.keyFile.c_str())),
      tls_(true) {
  if (!server_->is_valid()) throw std::runtime_error("the test HTTPS server cannot load " + tls.certFile);
  start(keepAliveSeconds);
}

void TestHttpServer::start(int keepAliveSeconds) {
  auto state = state_;
  const bool closeEach = keepAliveSeconds == 0;
  auto handler = [state, closeEach](const httplib::Request& req, httplib::Response& res) {
    HttpRequestRecord record;
    record.method = req.method;
    record.path = req.path;
    record.target = req.target;
    for (const auto& [k, v] : req.headers) record.headers.emplace_back(k, v);
    const bool head = req.method == "HEAD";

    std::optional<HttpHandler> route;
    std::shared_ptr<const HttpResource> file;
    std::optional<HttpFault> fault;
    std::uint64_t generation = 0;
    {
      std::lock_guard lock(state->mutex);
      state->log.push_back(record);
      if (auto it = state->routes.find(req.path); it != state->routes.end()) route = it->second;
      if (auto it = state->files.find(req.path); it != state->files.end()) file = it->second;
      if (!head) {
        if (auto it = state->faults.find(req.path); it != state->faults.end()) {
          fault = it->second;
          if (it->second.times && --*it->second.times <= 0) state->faults.erase(it);
        }
      }
      generation = state->releaseGeneration;
    }

    HttpReply reply;
    // A served file's body is shared, not copied: [first, first + size) of it is sent.
    std::shared_ptr<const std::string> shared;
    std::size_t windowStart = 0, windowSize = 0;
    if (route) {
      reply = (*route)(record);
    } else if (file) {
      reply.headers = file->headers;
      if (file->etag) reply.headers.emplace_back("ETag", *file->etag);
      if (file->lastModified) reply.headers.emplace_back("Last-Modified", *file->lastModified);
      const std::size_t total = file->body.size();
      std::size_t first = 0;
      std::optional<std::size_t> last;
      auto range = record.header("Range");
      bool ranged = range && parseRange(*range, first, last);
      if (ranged) {
        if (auto ifRange = record.header("If-Range")) {
          std::optional<std::string> validator = file->etag ? file->etag : file->lastModified;
          ranged = validator && *validator == *ifRange;
        }
      }
      if (ranged && first >= total) {
        reply.status = 416;
        reply.headers.emplace_back("Content-Range", "bytes */" + std::to_string(total));
      } else if (ranged) {
        std::size_t end = std::min(last.value_or(total - 1), total - 1);
        reply.status = 206;
        reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(end) +
                                                        "/" + std::to_string(total));
        shared = std::shared_ptr<const std::string>(file, &file->body);
        windowStart = first;
        windowSize = end - first + 1;
      } else {
        shared = std::shared_ptr<const std::string>(file, &file->body);
        windowSize = total;
      }
    } else {
      reply.status = 404;
      reply.body = "not found: " + req.path;
    }

    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.set_header(k, v);
    // Without keep-alive the client is told so, and never sends on a connection being closed.
    if (closeEach) res.set_header("Connection", "close");
    if (!shared) {
      shared = std::make_shared<const std::string>(std::move(reply.body));
      windowSize = shared->size();
    }
    if (reply.endless) {
      if (head) return;
      res.set_content_provider("application/octet-stream", [state, shared](std::size_t, httplib::DataSink& sink) {
        {
          std::lock_guard lock(state->mutex);
          if (state->stopping) return false;
        }
        return sink.write(shared->data(), shared->size());
      });
      return;
    }
    std::size_t declared = windowSize;
    if (fault && fault->kind == HttpFault::Kind::OverstateLength) declared = fault->declaredLength;
    res.set_header("Content-Length", std::to_string(declared));
    if (head) return;
    std::string_view whole(*shared);
    std::string_view window = whole.substr(windowStart, windowSize);
    // Without a length of its own the library neither cuts the body nor adds a length.
    res.set_content_provider(
        "application/octet-stream",
        [state, shared, window, fault, generation](std::size_t offset, httplib::DataSink& sink) {
          const std::string_view* body = &window;
          if (offset >= body->size()) {
            if (fault && fault->kind == HttpFault::Kind::OverstateLength) return false;  // close short
            sink.done();
            return true;
          }
          std::size_t n = body->size() - offset;
          if (fault) {
            switch (fault->kind) {
              case HttpFault::Kind::Truncate:
                if (offset >= fault->afterBytes) return false;
                n = std::min(n, fault->afterBytes - offset);
                break;
              case HttpFault::Kind::Stall:
                if (offset >= fault->afterBytes) {
                  std::unique_lock lock(state->mutex);
                  state->released.wait(lock, [&] { return state->stopping || state->releaseGeneration != generation; });
                  if (state->stopping) return false;
                  n = body->size() - offset;
                } else {
                  n = std::min(n, fault->afterBytes - offset);
                }
                break;
              case HttpFault::Kind::Trickle: {
                std::unique_lock lock(state->mutex);
                state->released.wait_for(lock, fault->interval, [&] { return state->stopping; });
                if (state->stopping) return false;
                n = 1;
                break;
              }
              case HttpFault::Kind::OverstateLength:
                break;
            }
          }
          // Large bodies go out in pieces, so that a fault or a stop is seen between them.
          n = std::min<std::size_t>(n, 1 << 20);
          return sink.write(body->data() + offset, n);
        });
  };
  server_->Get(".*", handler);
  server_->set_keep_alive_max_count(1000);
  // The library also waits this long for a new connection's first request: never zero.
  server_->set_keep_alive_timeout(std::max(keepAliveSeconds, 5));
  server_->set_tcp_nodelay(true);  // small answers go out at once, not after a delayed ack
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the test HTTP server cannot bind to 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::yield();
}

TestHttpServer::~TestHttpServer() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->released.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string TestHttpServer::url(std::string_view path) const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + std::string(path);
}

void TestHttpServer::put(const std::string& path, HttpResource resource) {
  std::lock_guard lock(state_->mutex);
  state_->files[path] = std::make_shared<const HttpResource>(std::move(resource));
}
void TestHttpServer::remove(const std::string& path) {
  std::lock_guard lock(state_->mutex);
  state_->files.erase(path);
}
void TestHttpServer::route(const std::string& path, HttpHandler handler) {
  std::lock_guard lock(state_->mutex);
  state_->routes[path] = std::move(handler);
}
void TestHttpServer::fault(const std::string& path, HttpFault fault) {
  std::lock_guard lock(state_->mutex);
  state_->faults[path] = fault;
  ++state_->releaseGeneration;
}
void TestHttpServer::clearFault(const std::string& path) {
  std::lock_guard lock(state_->mutex);
  state_->faults.erase(path);
}
void TestHttpServer::releaseStalls() {
  {
    std::lock_guard lock(state_->mutex);
    ++state_->releaseGeneration;
  }
  state_->released.notify_all();
}

std::vector<HttpRequestRecord> TestHttpServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->log;
}
std::vector<HttpRequestRecord> TestHttpServer::requestsFor(std::string_view path) const {
  std::lock_guard lock(state_->mutex);
  std::vector<HttpRequestRecord> out;
  for (const auto& r : state_->log) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}
int TestHttpServer::count(std::string_view method, std::string_view path) const {
  std::lock_guard lock(state_->mutex);
  return static_cast<int>(std::count_if(state_->log.begin(), state_->log.end(),
                                        [&](const HttpRequestRecord& r) { return r.method == method && r.path == path; }));
}
void TestHttpServer::clearLog() {
  std::lock_guard lock(state_->mutex);
  state_->log.clear();
}

}  // namespace testing_support
