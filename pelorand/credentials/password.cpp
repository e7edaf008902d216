#include "pelorand/credentials/password.h"

#include "pelorand/util/hashing.h"

namespace pelorand::credentials {

std::int32_t Password::hashCode() const { return util::hashing::ofString("****"); }

}  // namespace pelorand::credentials
