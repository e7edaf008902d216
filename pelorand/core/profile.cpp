#include "pelorand/core/profile.h"

#include "pelorand/core/errors.h"
#include "pelorand/util/hashing.h"
#include "pelorand/util/text_form.h"

namespace pelorand::core {
namespace {
std::int32_t listHash(const Profile::Dependencies& list) {
  util::hashing::Ordered h;
  for (const auto& [c, d] : list) h.add(util::hashing::entry(c.hashCode(), d.hashCode()));
  return h.result();
}
}  // namespace

Profile::Profile(std::string id, std::optional<bool> activeByDefault, Activation activation, Dependencies dependencies,
                 Dependencies dependencyManagement, std::map<std::string, std::string> properties)
    : id_(std::move(id)),
      activeByDefault_(activeByDefault),
      activation_(std::move(activation)),
      dependencies_(std::move(dependencies)),
      dependencyManagement_(std::move(dependencyManagement)),
      properties_(std::move(properties)) {}

std::int32_t Profile::hashCode() const {
  util::hashing::Unordered props;
  for (const auto& [k, v] : properties_) props.add(util::hashing::entry(util::hashing::ofString(k), util::hashing::ofString(v)));
  return util::hashing::Record("Profile")
      .addString(id_)
      .add(activeByDefault_ ? util::hashing::ofBool(*activeByDefault_) : 0)
      .add(activation_.hashCode())
      .add(listHash(dependencies_))
      .add(listHash(dependencyManagement_))
      .add(props.result())
      .result();
}

std::string Profile::toString() const {
  return util::text::framed("Profile", {id_, util::text::show(activeByDefault_), activation_.toString(), util::text::show(dependencies_),
                                  util::text::show(dependencyManagement_), util::text::show(properties_)});
}

std::any Profile::productElement(int i) const {
  switch (i) {
    case 0: return id_;
    case 1: return activeByDefault_;
    case 2: return activation_;
    case 3: return dependencies_;
    case 4: return dependencyManagement_;
    case 5: return properties_;
    default: throw IndexOutOfBounds(i);
  }
}

}  // namespace pelorand::core
