/*
 * Reads the type name and message out of an exception_ptr by rethrowing it and catching it again,
 * so the pointer must not be null.
 */
#include "pelorand/cache/download/download_failures.h"

#include <cxxabi.h>

#include <typeinfo>

#include "pelorand/util/record/type_name.h"

namespace pelorand::cache {

std::string failureTypeName(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    // Through the reference, typeid gives the thrown type, such as TlsFailure, not std::exception.
    return util::typeName(typeid(e));
  } catch (...) {
    const std::type_info* t = abi::__cxa_current_exception_type();
    return t ? util::typeName(*t) : "unknown";
  }
}

std::string failureMessage(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return {};
  }
}

}  // namespace pelorand::cache
