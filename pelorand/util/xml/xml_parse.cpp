#include "pelorand/util/xml/xml_parse.h"

// The amplification limits are declared only for a DTD-enabled expat (every distribution
// builds it so); without one the link fails instead of the limits silently going missing.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>
#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <exception>
#include <memory>
#include <type_traits>
#include <vector>

#include "pelorand/util/props/system_properties.h"
#include "pelorand/util/text/ascii.h"
#include "pelorand/util/xml/entities.h"

static_assert(std::is_same_v<XML_Char, char>, "expat must be built with UTF-8 characters");

namespace pelorand::util {

namespace {

// Expansion may grow a document at most this much once it has produced this many bytes.
// The factor is expat's default; the threshold is a 32nd of expat's 8 MB, since a few
// hundred bytes of nested entities could otherwise hand the streaming POM reader 8 MB of
// elements (about a hundred thousand dependencies). A document that grows less than the
// factor never meets the limit. Set here so that no build of the library can differ.
constexpr float kMaximumAmplification = 100.0f;
constexpr unsigned long long kAmplificationThreshold = 256ull << 10;

// expat takes int lengths; larger texts are fed in pieces.
constexpr std::size_t kChunk = std::size_t{1} << 30;

std::string describe(const std::string& message, std::optional<std::size_t> line,
                     std::optional<std::size_t> column) {
  std::string out = "XML parse error";
  if (line) {
    out += " at line " + std::to_string(*line);
    if (column) out += ", column " + std::to_string(*column);
  }
  if (!message.empty()) out += ": " + message;
  return out;
}

// The secret of expat's name hashing, so that a document cannot choose colliding names: one
// random draw a process, each parser's its own from it (by a counter through a bijective
// mix), rather than a draw from the kernel for every parser. None when the draw fails, and
// expat then draws its own.
std::optional<unsigned long> hashSalt() {
  static const std::optional<unsigned long> base = [] () -> std::optional<unsigned long> {
    unsigned long value = 0;
    if (::getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) return std::nullopt;
    return value;
  }();
  if (!base) return std::nullopt;
  static std::atomic<unsigned long> counter{0};
  unsigned long long x = *base + counter.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return static_cast<unsigned long>(x ^ (x >> 31));
}

struct ParserDeleter {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};
using ParserPtr = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter>;

// What both paths share: the parser settings, stopping with our own error from inside a
// callback, and carrying an exception of a callback out past expat's C frames.
class ParseRun {
 public:
  explicit ParseRun(bool allowDoctype) : allowDoctype_(allowDoctype) {
    // The encoding given here overrides any declaration: the text is UTF-8 already.
    parser_.reset(XML_ParserCreate("UTF-8"));
    if (!parser_) throw std::bad_alloc();
    XML_Parser p = parser_.get();
    if (const auto salt = hashSalt()) XML_SetHashSalt(p, *salt);
    XML_SetUserData(p, this);
    // No external entity loader is installed and parameter entities are never read from
    // outside, so expat has no way to open a file or a connection for the document.
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(p, kMaximumAmplification);
    XML_SetBillionLaughsAttackProtectionActivationThreshold(p, kAmplificationThreshold);
    XML_SetStartDoctypeDeclHandler(p, &ParseRun::onDoctype);
  }
  ParseRun(const ParseRun&) = delete;
  ParseRun& operator=(const ParseRun&) = delete;
  virtual ~ParseRun() = default;

  XML_Parser parser() const { return parser_.get(); }

  // Runs the parse; throws `XmlParseError` or the exception a callback raised.
  void parse(std::string_view text) {
    XML_Parser p = parser_.get();
    std::size_t offset = 0;
    do {
      const std::size_t n = std::min(kChunk, text.size() - offset);
      const bool last = offset + n == text.size();
      const XML_Status status =
          XML_Parse(p, text.data() + offset, static_cast<int>(n), last ? XML_TRUE : XML_FALSE);
      offset += n;
      if (status != XML_STATUS_OK) fail();
    } while (offset < text.size());
  }

 protected:
  static ParseRun& self(void* userData) { return *static_cast<ParseRun*>(userData); }

  // Calls `f` from a callback; an exception stops the parser and is kept for `parse`.
  template <class F>
  void guarded(F&& f) {
    if (pending_ || ownFailure_) return;
    try {
      f();
    } catch (...) {
      pending_ = std::current_exception();
      XML_StopParser(parser_.get(), XML_FALSE);
    }
  }

  // Ends the parse with a failure of our own, reported like one of the parser's.
  void stopWith(std::string message) {
    if (pending_ || ownFailure_) return;
    ownFailure_ = error(std::move(message));
    XML_StopParser(parser_.get(), XML_FALSE);
  }

  // The streaming path reports fatal errors on standard error before raising them.
  bool printFatalErrors_ = false;

 private:
  static void XMLCALL onDoctype(void* userData, const XML_Char*, const XML_Char* systemId,
                                const XML_Char*, int) {
    ParseRun& run = self(userData);
    if (!run.allowDoctype_) {
      run.stopWith("DOCTYPE is disallowed");
    } else if (systemId != nullptr) {
      run.stopWith("external DTD \"" + std::string(systemId) + "\" is not read");
    }
  }

  XmlParseError error(std::string message) const {
    XML_Parser p = parser_.get();
    return XmlParseError(std::move(message), XML_GetCurrentLineNumber(p),
                         XML_GetCurrentColumnNumber(p) + 1);
  }

  [[noreturn]] void fail() {
    if (pending_) std::rethrow_exception(pending_);
    XmlParseError e =
        ownFailure_ ? *ownFailure_ : error(XML_ErrorString(XML_GetErrorCode(parser_.get())));
    if (printFatalErrors_) {
      std::fprintf(stderr, "[Fatal Error] :%zu:%zu: %s\n", e.line().value_or(0),
                   e.column().value_or(0), e.message().c_str());
    }
    throw e;
  }

  ParserPtr parser_;
  bool allowDoctype_;
  std::exception_ptr pending_;
  std::optional<XmlParseError> ownFailure_;
};

class SaxRun final : public ParseRun {
 public:
  explicit SaxRun(SaxHandler& handler) : ParseRun(/*allowDoctype=*/true), handler_(handler) {
    printFatalErrors_ = true;
    XML_SetElementHandler(parser(), &SaxRun::onStart, &SaxRun::onEnd);
    XML_SetCharacterDataHandler(parser(), &SaxRun::onText);
  }

 private:
  static SaxRun& of(void* userData) { return static_cast<SaxRun&>(self(userData)); }
  static void XMLCALL onStart(void* userData, const XML_Char* name, const XML_Char**) {
    SaxRun& run = of(userData);
    run.guarded([&] { run.handler_.startElement(name); });
  }
  static void XMLCALL onEnd(void* userData, const XML_Char* name) {
    SaxRun& run = of(userData);
    run.guarded([&] { run.handler_.endElement(name); });
  }
  static void XMLCALL onText(void* userData, const XML_Char* s, int len) {
    SaxRun& run = of(userData);
    run.guarded([&] { run.handler_.characters(s, 0, static_cast<std::size_t>(len)); });
  }

  SaxHandler& handler_;
};

class TreeRun final : public ParseRun {
 public:
  TreeRun() : ParseRun(/*allowDoctype=*/false), document_(std::make_shared<XmlDocument>()) {
    XML_Parser p = parser();
    XML_SetElementHandler(p, &TreeRun::onStart, &TreeRun::onEnd);
    XML_SetCharacterDataHandler(p, &TreeRun::onText);
    XML_SetCdataSectionHandler(p, &TreeRun::onCdataStart, &TreeRun::onCdataEnd);
    XML_SetCommentHandler(p, &TreeRun::onComment);
    XML_SetProcessingInstructionHandler(p, &TreeRun::onProcessingInstruction);
  }

  XmlElement root() const { return XmlElement(document_, document_->root()); }

 private:
  static TreeRun& of(void* userData) { return static_cast<TreeRun&>(self(userData)); }

  XmlTreeNode* current() const { return open_.empty() ? nullptr : open_.back(); }

  XmlTreeNode& append(XmlNodeKind kind) {
    openText_ = nullptr;
    XmlTreeNode& node = document_->newNode(kind);
    current()->children.push_back(&node);
    return node;
  }

  static void XMLCALL onStart(void* userData, const XML_Char* name, const XML_Char** atts) {
    TreeRun& run = of(userData);
    run.guarded([&] {
      XmlTreeNode* parent = run.current();
      run.openText_ = nullptr;
      XmlTreeNode& element = run.document_->newNode(XmlNodeKind::Element);
      element.name = name;
      element.scope = parent ? parent->scope : nullptr;
      for (const XML_Char** a = atts; *a != nullptr; a += 2) {
        const std::string_view attName = a[0];
        element.attributes.emplace_back(a[0], a[1]);
        if (attName == "xmlns") {
          element.scope = run.document_->newBinding("", a[1], element.scope);
        } else if (attName.starts_with("xmlns:") && attName.size() > 6) {
          element.scope =
              run.document_->newBinding(std::string(attName.substr(6)), a[1], element.scope);
        }
      }
      if (parent) {
        parent->children.push_back(&element);
      } else {
        run.document_->setRoot(&element);
      }
      run.open_.push_back(&element);
    });
  }
  static void XMLCALL onEnd(void* userData, const XML_Char*) {
    TreeRun& run = of(userData);
    run.guarded([&] {
      run.openText_ = nullptr;
      run.open_.pop_back();
    });
  }
  static void XMLCALL onText(void* userData, const XML_Char* s, int len) {
    TreeRun& run = of(userData);
    run.guarded([&] {
      XmlTreeNode* parent = run.current();
      if (parent == nullptr) return;
      if (run.cdata_ != nullptr) {
        run.cdata_->data.append(s, static_cast<std::size_t>(len));
        return;
      }
      // expat splits one run of text into several calls: they make one text node.
      if (run.openText_ == nullptr) {
        XmlTreeNode& node = run.append(XmlNodeKind::Text);
        run.openText_ = &node;
      }
      run.openText_->data.append(s, static_cast<std::size_t>(len));
    });
  }
  static void XMLCALL onCdataStart(void* userData) {
    TreeRun& run = of(userData);
    run.guarded([&] {
      if (run.current() != nullptr) run.cdata_ = &run.append(XmlNodeKind::CData);
    });
  }
  static void XMLCALL onCdataEnd(void* userData) { of(userData).cdata_ = nullptr; }
  static void XMLCALL onComment(void* userData, const XML_Char* data) {
    TreeRun& run = of(userData);
    run.guarded([&] {
      // Comments outside the root element are not reachable from it.
      if (run.current() != nullptr) run.append(XmlNodeKind::Comment).data = data;
    });
  }
  static void XMLCALL onProcessingInstruction(void* userData, const XML_Char* target,
                                              const XML_Char* data) {
    TreeRun& run = of(userData);
    run.guarded([&] {
      if (run.current() == nullptr) return;
      XmlTreeNode& pi = run.append(XmlNodeKind::ProcessingInstruction);
      pi.name = target;
      pi.data = data;
    });
  }

  std::shared_ptr<XmlDocument> document_;
  std::vector<XmlTreeNode*> open_;
  XmlTreeNode* cdata_ = nullptr;
  XmlTreeNode* openText_ = nullptr;  // the text node that further character data extends
};

// Parses the rewritten text, or the original one when the rewrite changed nothing.
template <class Run>
void parseRewritten(Run& run, std::string_view text) {
  const std::optional<std::string> rewritten = compatibility::substituteEntitiesIfNeeded(text);
  run.parse(rewritten ? std::string_view(*rewritten) : text);
}

}  // namespace

XmlParseError::XmlParseError(std::string message, std::optional<std::size_t> line,
                             std::optional<std::size_t> column)
    : std::runtime_error(describe(message, line, column)),
      message_(std::move(message)),
      line_(line),
      column_(column) {}

XmlParseError::XmlParseError(Described, std::string description, std::string message,
                             std::optional<std::size_t> line, std::optional<std::size_t> column)
    : std::runtime_error(std::move(description)), message_(std::move(message)), line_(line), column_(column) {}

XmlParseError XmlParseError::reading(std::string_view subject) const {
  return XmlParseError(Described{}, "Error reading " + std::string(subject) + ": " + what(), message_, line_, column_);
}

namespace compatibility {

[[nodiscard]] std::expected<Xml::NodePtr, std::string> xmlParseDom(std::string_view text) {
  TreeRun run;
  try {
    parseRewritten(run, text);
  } catch (const XmlParseError& e) {
    if (throwExceptions()) throw;
    std::string out = e.what();
    if (!e.message().empty()) out += " (" + e.message() + ")";
    return std::unexpected(std::move(out));
  }
  return xmlFromElem(run.root());
}

SaxHandler& xmlParseSax(std::string_view text, SaxHandler& handler) {
  SaxRun run(handler);
  parseRewritten(run, text);
  return handler;
}

bool throwExceptions() {
  // A function-local static: read once, other first callers wait for the first one.
  static const bool value = detail::throwExceptionsFrom(
      SystemProperties::get("pelorand.core.throw-exceptions"));
  return value;
}

namespace detail {

bool throwExceptionsFrom(std::optional<std::string_view> value) {
  return value && ascii::equalsIgnoreCase(*value, "true");
}

}  // namespace detail

}  // namespace compatibility

}  // namespace pelorand::util
