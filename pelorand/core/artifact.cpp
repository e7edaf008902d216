#include "pelorand/core/artifact.h"

#include "pelorand/core/errors.h"
#include "pelorand/util/record/hashing.h"
#include "pelorand/util/record/lazy.h"
#include "pelorand/util/record/text_form.h"

namespace pelorand::core {

struct Artifact::Data {
  std::string url;
  ChecksumUrls checksumUrls;
  Extra extra;
  bool changing;
  bool optional;
  std::optional<Authentication> authentication;
  util::Lazy<std::int32_t> hashCode;

  Data(std::string u, ChecksumUrls c, Extra e, bool ch, bool o, std::optional<Authentication> a)
      : url(std::move(u)), checksumUrls(std::move(c)), extra(std::move(e)), changing(ch), optional(o),
        authentication(std::move(a)) {}

  // The text form hides user information in URLs; the credentials mask themselves.
  static constexpr auto recordShape() {
    return util::record::shape(
        "Artifact", PELORAND_FIELD(url).text([](const std::string& u) { return Artifact::maskUserInfo(u); }),
        PELORAND_FIELD(checksumUrls).text([](const ChecksumUrls& urls) {
          ChecksumUrls masked;
          for (const auto& [k, v] : urls) masked.emplace(k, Artifact::maskUserInfo(v));
          return util::text::show(masked);
        }),
        PELORAND_FIELD(extra), PELORAND_FIELD(changing), PELORAND_FIELD(optional), PELORAND_FIELD(authentication));
  }
};

Artifact::Artifact(std::string url, ChecksumUrls checksumUrls, Extra extra, bool changing, bool optional,
                   std::optional<Authentication> authentication)
    : d_(std::make_shared<const Data>(std::move(url), std::move(checksumUrls), std::move(extra), changing, optional,
                                      std::move(authentication))) {}

Artifact Artifact::apply(std::string url) { return Artifact(std::move(url), {}, {}, false, false, std::nullopt); }

Artifact Artifact::fromUrl(std::string_view text) {
  struct Suffix {
    std::string_view text;
    bool changing;
  };
  static constexpr Suffix kSuffixes[] = {{"?changing", true}, {"?changing=true", true}, {"?changing=false", false}};
  for (const auto& s : kSuffixes) {
    if (text.ends_with(s.text)) {
      return apply(std::string(text.substr(0, text.size() - s.text.size()))).withChanging(s.changing);
    }
  }
  return apply(std::string(text));
}

const std::string& Artifact::url() const noexcept { return d_->url; }
const Artifact::ChecksumUrls& Artifact::checksumUrls() const noexcept { return d_->checksumUrls; }
const Artifact::Extra& Artifact::extra() const noexcept { return d_->extra; }
bool Artifact::changing() const noexcept { return d_->changing; }
bool Artifact::optional() const noexcept { return d_->optional; }
const std::optional<Authentication>& Artifact::authentication() const noexcept { return d_->authentication; }

Artifact Artifact::withUrl(std::string url) const {
  return Artifact(std::move(url), d_->checksumUrls, d_->extra, d_->changing, d_->optional, d_->authentication);
}
Artifact Artifact::withChecksumUrls(ChecksumUrls checksumUrls) const {
  return Artifact(d_->url, std::move(checksumUrls), d_->extra, d_->changing, d_->optional, d_->authentication);
}
Artifact Artifact::withExtra(Extra extra) const {
  return Artifact(d_->url, d_->checksumUrls, std::move(extra), d_->changing, d_->optional, d_->authentication);
}
Artifact Artifact::withChanging(bool changing) const {
  return Artifact(d_->url, d_->checksumUrls, d_->extra, changing, d_->optional, d_->authentication);
}
Artifact Artifact::withOptional(bool optional) const {
  return Artifact(d_->url, d_->checksumUrls, d_->extra, d_->changing, optional, d_->authentication);
}
Artifact Artifact::withAuthentication(std::optional<Authentication> authentication) const {
  return Artifact(d_->url, d_->checksumUrls, d_->extra, d_->changing, d_->optional, std::move(authentication));
}

bool operator==(const Artifact& a, const Artifact& b) {
  return a.d_ == b.d_ || util::record::fieldsEqual(Artifact::Data::recordShape(), *a.d_, *b.d_);
}

std::int32_t Artifact::hashCode() const {
  return d_->hashCode.get([this] { return util::record::fieldsHash(Data::recordShape(), *d_); });
}

std::string Artifact::maskUserInfo(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) {
    // A text without "scheme://", such as a mistyped "user:secret@host/path": before the
    // first "/", everything up to a last "@" that comes after a ":".
    const std::string_view head = url.substr(0, url.find('/'));
    const auto at = head.rfind('@');
    if (at == std::string_view::npos || head.substr(0, at).find(':') == std::string_view::npos) return std::string(url);
    return "****" + std::string(url.substr(at));
  }
  std::size_t start = scheme + 3;
  std::size_t end = url.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = url.size();
  auto at = url.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, start)) + "****" + std::string(url.substr(start + at));
}

std::string Artifact::toString() const { return util::record::text(Data::recordShape(), *d_); }

int Artifact::productArity() noexcept { return decltype(Data::recordShape())::kArity; }
std::string Artifact::productPrefix() const { return util::record::prefix(Data::recordShape(), *d_); }
util::record::Element Artifact::productElement(int i) const { return util::record::element(Data::recordShape(), *d_, i); }

}  // namespace pelorand::core
