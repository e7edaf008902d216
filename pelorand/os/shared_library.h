// A shared library opened by name at first use, for the large libraries a run served from the
// cache never needs: opening them at start-up costs more than the rest of such a run.
#pragma once

#include <dlfcn.h>

#include <expected>
#include <string>

namespace pelorand::os {

class SharedLibrary {
 public:
  // Opened for good (never closed: its functions may run until the process ends).
  // `shownName` names it in messages.
  [[nodiscard]] static std::expected<SharedLibrary, std::string> open(const char* soname, const char* shownName) {
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      return std::unexpected(std::string("cannot load ") + shownName + ": " + (why ? why : "unknown error"));
    }
    return SharedLibrary(handle, shownName);
  }

  // Points `slot` at the function `name`; on failure leaves a message in `error`.
  template <class F>
  [[nodiscard]] bool bind(const char* name, F& slot, std::string& error) const {
    void* symbol = ::dlsym(handle_, name);
    if (symbol == nullptr) {
      error = std::string(shownName_) + " has no " + name;
      return false;
    }
    slot = reinterpret_cast<F>(symbol);
    return true;
  }

 private:
  SharedLibrary(void* handle, const char* shownName) : handle_(handle), shownName_(shownName) {}
  void* handle_;
  const char* shownName_;
};

}  // namespace pelorand::os
