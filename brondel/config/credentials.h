// Credentials entries of the configuration store: the value of "repositories.credentials"
// and "publish.credentials" is a JSON array of objects, one per host, whose "user" and
// "password" texts are password options (password_option.h). The JSON form of an element
// (`RepositoryCredentialsAsJson`, `PublishCredentialsAsJson`) holds the texts as stored; the
// key kinds decode the whole array and turn every element into its value record, failing the
// whole key when any element is refused. Text forms show user and password texts as "****".
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brondel/config/key.h"
#include "brondel/config/password_option.h"
#include "pelorand/util/record/record.h"

namespace brondel::config {

// Implemented by the value records of the credentials kinds.
class CredentialsValue {
 protected:
  ~CredentialsValue() = default;
};

class RepositoryCredentials : public CredentialsValue, public pelorand::util::record::Derive<RepositoryCredentials> {
 public:
  struct Fields {
    std::string host{};
    std::optional<PasswordOption> user{};
    std::optional<PasswordOption> password{};
    std::optional<std::string> realm{};
    std::optional<bool> optional{};
    std::optional<bool> matchHost{};
    std::optional<bool> httpsOnly{};
    std::optional<bool> passOnRedirect{};
  };
  explicit RepositoryCredentials(Fields fields) : f_(std::move(fields)) {}

  const std::string& host() const noexcept { return f_.host; }
  const std::optional<PasswordOption>& user() const noexcept { return f_.user; }
  const std::optional<PasswordOption>& password() const noexcept { return f_.password; }
  const std::optional<std::string>& realm() const noexcept { return f_.realm; }
  const std::optional<bool>& optional() const noexcept { return f_.optional; }
  const std::optional<bool>& matchHost() const noexcept { return f_.matchHost; }
  const std::optional<bool>& httpsOnly() const noexcept { return f_.httpsOnly; }
  const std::optional<bool>& passOnRedirect() const noexcept { return f_.passOnRedirect; }

  // "RepositoryCredentials(host, Some(Value(****)), ...)": options show no inline secret.

 private:
  friend pelorand::util::record::Access;
  static constexpr auto recordShape() {
    namespace r = pelorand::util::record;
    using C = RepositoryCredentials;
    return r::shape("RepositoryCredentials", r::field("host", &C::host), r::field("user", &C::user),
                    r::field("password", &C::password), r::field("realm", &C::realm),
                    r::field("optional", &C::optional), r::field("matchHost", &C::matchHost),
                    r::field("httpsOnly", &C::httpsOnly), r::field("passOnRedirect", &C::passOnRedirect));
  }
  Fields f_;
};

class PublishCredentials : public CredentialsValue, public pelorand::util::record::Derive<PublishCredentials> {
 public:
  struct Fields {
    std::string host{};
    std::optional<PasswordOption> user{};
    std::optional<PasswordOption> password{};
    std::optional<std::string> realm{};
    std::optional<bool> httpsOnly{};
  };
  explicit PublishCredentials(Fields fields) : f_(std::move(fields)) {}

  const std::string& host() const noexcept { return f_.host; }
  const std::optional<PasswordOption>& user() const noexcept { return f_.user; }
  const std::optional<PasswordOption>& password() const noexcept { return f_.password; }
  const std::optional<std::string>& realm() const noexcept { return f_.realm; }
  const std::optional<bool>& httpsOnly() const noexcept { return f_.httpsOnly; }


 private:
  friend pelorand::util::record::Access;
  static constexpr auto recordShape() {
    namespace r = pelorand::util::record;
    using C = PublishCredentials;
    return r::shape("PublishCredentials", r::field("host", &C::host), r::field("user", &C::user),
                    r::field("password", &C::password), r::field("realm", &C::realm),
                    r::field("httpsOnly", &C::httpsOnly));
  }
  Fields f_;
};

// The text form of a stored user or password text, which may hold an inline secret.
inline std::string hiddenText(const std::optional<std::string>& text) { return text ? "Some(****)" : "None"; }

// The JSON form of one element, before its user and password texts are interpreted.
template <class V>
class CredentialsAsJson {
 public:
  virtual ~CredentialsAsJson() = default;

  virtual std::string credentialsType() const = 0;
  virtual const std::optional<std::string>& password() const = 0;
  virtual V toCredentialsValue(std::optional<PasswordOption> user, std::optional<PasswordOption> password) const = 0;
  virtual const std::optional<std::string>& user() const = 0;

  // The value record, or the messages of a refused user and password text (user's first).
  // An empty password counts as none; an empty user is refused.
  [[nodiscard]] std::expected<V, std::vector<std::string>> credentials() const;
  // "Malformed <type> credentials <member> value (expected 'value:…', or 'file:/path', or
  // 'env:ENV_VAR_NAME')".
  std::string malformedMessage(std::string_view member) const;
};

class RepositoryCredentialsAsJson final : public CredentialsAsJson<RepositoryCredentials>,
                                          public pelorand::util::record::Derive<RepositoryCredentialsAsJson> {
 public:
  struct Fields {
    std::string host{};
    std::optional<std::string> user{};
    std::optional<std::string> password{};
    std::optional<std::string> realm{};
    std::optional<bool> optional{};
    std::optional<bool> matchHost{};
    std::optional<bool> httpsOnly{};
    std::optional<bool> passOnRedirect{};
  };
  explicit RepositoryCredentialsAsJson(Fields fields) : f_(std::move(fields)) {}

  // A whole stored value: an array of element objects, or null.
  [[nodiscard]] static std::expected<std::vector<RepositoryCredentialsAsJson>, JsonError> listJsonCodec(JsonCursor& in);

  std::string credentialsType() const override { return "repository"; }
  const std::optional<std::string>& password() const override { return f_.password; }
  RepositoryCredentials toCredentialsValue(std::optional<PasswordOption> user,
                                           std::optional<PasswordOption> password) const override;
  const std::optional<std::string>& user() const override { return f_.user; }
  const Fields& fieldValues() const noexcept { return f_; }


 private:
  friend pelorand::util::record::Access;
  static constexpr auto recordShape() {
    namespace r = pelorand::util::record;
    using C = RepositoryCredentialsAsJson;
    return r::shape("RepositoryCredentialsAsJson", r::field("host", [](const C& c) -> auto& { return c.f_.host; }),
                    r::field("user", &C::user).text([](const std::optional<std::string>& t) { return hiddenText(t); }), r::field("password", &C::password).text([](const std::optional<std::string>& t) { return hiddenText(t); }),
                    r::field("realm", [](const C& c) -> auto& { return c.f_.realm; }),
                    r::field("optional", [](const C& c) -> auto& { return c.f_.optional; }),
                    r::field("matchHost", [](const C& c) -> auto& { return c.f_.matchHost; }),
                    r::field("httpsOnly", [](const C& c) -> auto& { return c.f_.httpsOnly; }),
                    r::field("passOnRedirect", [](const C& c) -> auto& { return c.f_.passOnRedirect; }));
  }
  Fields f_;
};

class PublishCredentialsAsJson final : public CredentialsAsJson<PublishCredentials>,
                                       public pelorand::util::record::Derive<PublishCredentialsAsJson> {
 public:
  struct Fields {
    std::string host{};
    std::optional<std::string> user{};
    std::optional<std::string> password{};
    std::optional<std::string> realm{};
    std::optional<bool> httpsOnly{};
  };
  explicit PublishCredentialsAsJson(Fields fields) : f_(std::move(fields)) {}

  [[nodiscard]] static std::expected<std::vector<PublishCredentialsAsJson>, JsonError> listJsonCodec(JsonCursor& in);

  std::string credentialsType() const override { return "publish"; }
  const std::optional<std::string>& password() const override { return f_.password; }
  PublishCredentials toCredentialsValue(std::optional<PasswordOption> user,
                                        std::optional<PasswordOption> password) const override;
  const std::optional<std::string>& user() const override { return f_.user; }
  const Fields& fieldValues() const noexcept { return f_; }


 private:
  friend pelorand::util::record::Access;
  static constexpr auto recordShape() {
    namespace r = pelorand::util::record;
    using C = PublishCredentialsAsJson;
    return r::shape("PublishCredentialsAsJson", r::field("host", [](const C& c) -> auto& { return c.f_.host; }),
                    r::field("user", &C::user).text([](const std::optional<std::string>& t) { return hiddenText(t); }), r::field("password", &C::password).text([](const std::optional<std::string>& t) { return hiddenText(t); }),
                    r::field("realm", [](const C& c) -> auto& { return c.f_.realm; }),
                    r::field("httpsOnly", [](const C& c) -> auto& { return c.f_.httpsOnly; }));
  }
  Fields f_;
};

// A key whose value is a list of credentials of one kind.
template <class V, class AsJson>
class CredentialsEntry : public Key<std::vector<V>> {
 public:
  using Codec = std::expected<std::vector<AsJson>, JsonError> (*)(JsonCursor&);
  using EntryError = config::EntryError;

  CredentialsEntry(std::vector<std::string> prefix, std::string name, SpecificationLevel level, std::string description)
      : Key<std::vector<V>>(std::move(prefix), std::move(name), level, std::move(description)) {}

  Codec jsonCodec() const noexcept { return &AsJson::listJsonCodec; }

  // A JSON problem is a `JsonReaderError`; refused user or password texts of any element are
  // one `MalformedEntry` listing them all, in element order. Either way no record is given.
  [[nodiscard]] std::expected<std::vector<V>, EntryError> parse(std::string_view json) const override {
    auto elements = decodeWhole(json, jsonCodec());
    if (!elements) return std::unexpected(EntryError::jsonReaderError(elements.error()));
    std::vector<V> values;
    std::vector<std::string> messages;
    for (const auto& element : *elements) {
      auto value = element.credentials();
      if (value) {
        values.push_back(std::move(*value));
      } else {
        for (auto& m : value.error()) messages.push_back(std::move(m));
      }
    }
    if (!messages.empty()) return std::unexpected(EntryError::malformedEntry(this->fullName(), std::move(messages)));
    return values;
  }
};

class RepositoryCredentialsEntry final : public CredentialsEntry<RepositoryCredentials, RepositoryCredentialsAsJson> {
 public:
  using CredentialsEntry::CredentialsEntry;
};

class PublishCredentialsEntry final : public CredentialsEntry<PublishCredentials, PublishCredentialsAsJson> {
 public:
  using CredentialsEntry::CredentialsEntry;
};

}  // namespace brondel::config

PELORAND_RECORD_STD_HASH(brondel::config::RepositoryCredentials)
PELORAND_RECORD_STD_HASH(brondel::config::PublishCredentials)
