/*
 * Loads libcrypto at run time and looks up seven digest functions in it, so that callers reach
 * them through one table of function pointers. The first get() does the loading; its outcome,
 * table or error text, serves for the rest of the process.
 */
#include "pelorand/cache/crypto_library.h"

#include <dlfcn.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace pelorand::cache {
namespace {

struct Loaded {
  std::optional<CryptoLibrary> library;
  std::string error;
};

template <class F>
bool bind(void* handle, const char* name, F& slot, std::string& error) {
  void* symbol = ::dlsym(handle, name);
  if (symbol == nullptr) {
    error = std::string("libcrypto has no ") + name;
    return false;
  }
  slot = reinterpret_cast<F>(symbol);
  return true;
}

Loaded load() {
  Loaded out;
  // Never closed: digests may run until the process ends.
  void* handle = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    out.error = std::string("cannot load libcrypto: ") + (why ? why : "unknown error");
    return out;
  }
  CryptoLibrary c{};
  std::string& e = out.error;
  // && stops at the first missing symbol, so `e` names that one, and no half-filled table gets
  // out.
  if (bind(handle, "EVP_MD_fetch", c.mdFetch, e) && bind(handle, "EVP_MD_free", c.mdFree, e) &&
      bind(handle, "EVP_MD_CTX_new", c.ctxNew, e) && bind(handle, "EVP_MD_CTX_free", c.ctxFree, e) &&
      bind(handle, "EVP_DigestInit_ex", c.digestInit, e) && bind(handle, "EVP_DigestUpdate", c.digestUpdate, e) &&
      bind(handle, "EVP_DigestFinal_ex", c.digestFinal, e)) {
    out.library = c;
  }
  return out;
}

}  // namespace

const CryptoLibrary& CryptoLibrary::get() {
  static const Loaded loaded = load();
  // A failed load is remembered too: later calls throw the same text without trying again.
  if (!loaded.library) throw std::runtime_error(loaded.error);
  return *loaded.library;
}

}  // namespace pelorand::cache
