#include "pelorand/util/html/html_depth.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

namespace pelorand::util {
namespace {

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool oneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements that never stay open: void elements, and those whose end tag may be left out, which
// the tree builder closes by itself when a sibling or the parent's end comes.
bool countsAsClosed(std::string_view name) {
  return oneOf(name, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "img",
                      "image", "input", "keygen", "link", "meta", "param", "source", "track", "wbr",
                      "html", "head", "body", "li", "p", "dt", "dd", "td", "th", "tr", "thead", "tbody",
                      "tfoot", "caption", "colgroup", "option", "optgroup", "rb", "rp", "rt", "rtc"});
}

bool isRawText(std::string_view name) {
  return oneOf(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes"});
}

class Scanner {
 public:
  Scanner(std::string_view page, std::size_t limit) : page_(page), limit_(limit) {}

  std::size_t run() {
    while (pos_ < page_.size() && deepest_ <= limit_) {
      const std::size_t lt = page_.find('<', pos_);
      if (lt == std::string_view::npos) break;
      pos_ = lt + 1;
      if (pos_ >= page_.size()) break;
      const char c = page_[pos_];
      if (page_.substr(pos_).starts_with("!--")) {
        skipPast("-->", pos_ + 3);
      } else if (c == '!' || c == '?') {
        skipPast(">", pos_);
      } else if (c == '/' && pos_ + 1 < page_.size() && isAsciiAlpha(page_[pos_ + 1])) {
        ++pos_;
        close(readName());
        skipTagRest();
      } else if (isAsciiAlpha(c)) {
        startTag();
      }
    }
    return deepest_;
  }

 private:
  void skipPast(std::string_view end, std::size_t from) {
    const std::size_t at = page_.find(end, from);
    pos_ = at == std::string_view::npos ? page_.size() : at + end.size();
  }

  std::string readName() {
    std::string name;
    while (pos_ < page_.size() && !isSpace(page_[pos_]) && page_[pos_] != '/' && page_[pos_] != '>') {
      name += lower(page_[pos_++]);
    }
    return name;
  }

  // Skips the attributes; true when the tag ended with "/>".
  bool skipTagRest() {
    bool selfClosing = false;
    while (pos_ < page_.size()) {
      const char c = page_[pos_];
      if (c == '>') {
        ++pos_;
        return selfClosing;
      }
      selfClosing = c == '/';
      if (c == '"' || c == '\'') {
        const std::size_t quote = page_.find(c, pos_ + 1);
        pos_ = quote == std::string_view::npos ? page_.size() : quote + 1;
        continue;
      }
      ++pos_;
    }
    return selfClosing;
  }

  void startTag() {
    std::string name = readName();
    const bool selfClosing = skipTagRest();
    if (name == "plaintext") {  // everything after it is text
      pos_ = page_.size();
      return;
    }
    if (isRawText(name)) {
      skipRawText(name);
      return;
    }
    if (countsAsClosed(name) || (selfClosing && foreign_ > 0)) return;
    if (name == "svg" || name == "math") ++foreign_;
    ++openByName_[name];
    open_.push_back(std::move(name));
    deepest_ = std::max(deepest_, open_.size());
  }

  // The text up to the element's end tag, matched without regard to case.
  void skipRawText(std::string_view name) {
    while (pos_ < page_.size()) {
      const std::size_t lt = page_.find("</", pos_);
      if (lt == std::string_view::npos) break;
      pos_ = lt + 2;
      std::size_t i = 0;
      while (i < name.size() && pos_ + i < page_.size() && lower(page_[pos_ + i]) == name[i]) ++i;
      if (i == name.size()) {
        pos_ += i;
        skipTagRest();
        return;
      }
    }
    pos_ = page_.size();
  }

  // An end tag without an open element of its name changes nothing; otherwise every element
  // above that one is popped with it, so each element is popped at most once.
  void close(const std::string& name) {
    const auto count = openByName_.find(name);
    if (count == openByName_.end() || count->second == 0) return;
    while (true) {
      std::string top = std::move(open_.back());
      open_.pop_back();
      --openByName_[top];
      if (top == "svg" || top == "math") --foreign_;
      if (top == name) return;
    }
  }

  std::string_view page_;
  std::size_t limit_;
  std::size_t pos_ = 0;
  std::size_t deepest_ = 0;
  std::size_t foreign_ = 0;
  std::vector<std::string> open_;
  std::unordered_map<std::string, std::size_t> openByName_;
};

}  // namespace

std::size_t htmlOpenElementDepth(std::string_view page, std::size_t limit) {
  return Scanner(page, limit).run();
}

}  // namespace pelorand::util
