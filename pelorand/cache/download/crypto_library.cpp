/*
 * Binds libcrypto's digest functions at run time into one table of function pointers shared by the
 * whole process. The first get() runs load(), which asks the library to skip its exit cleanup
 * before opening it for the digests. The outcome, table or error text, is then kept for later
 * calls.
 */
#include "pelorand/cache/download/crypto_library.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "pelorand/os/never_destroyed.h"
#include "pelorand/os/shared_library.h"

#include <openssl/crypto.h>

namespace pelorand::cache {
namespace {

struct Loaded {
  std::optional<CryptoLibrary> library;
  std::string error;
};

Loaded load() {
  keepCryptoThroughExit();
  Loaded out;
  // Never closed: digests may run until the process ends.
  auto handle = os::SharedLibrary::open("libcrypto.so.3", "libcrypto");
  if (!handle) {
    out.error = handle.error();
    return out;
  }
  CryptoLibrary c{};
  std::string& e = out.error;
  // The chain stops at the first function that fails to bind, so a table is stored only with its
  // seven pointers all set.
  if (handle->bind("EVP_MD_fetch", c.mdFetch, e) && handle->bind("EVP_MD_free", c.mdFree, e) &&
      handle->bind("EVP_MD_CTX_new", c.ctxNew, e) && handle->bind("EVP_MD_CTX_free", c.ctxFree, e) &&
      handle->bind("EVP_DigestInit_ex", c.digestInit, e) && handle->bind("EVP_DigestUpdate", c.digestUpdate, e) &&
      handle->bind("EVP_DigestFinal_ex", c.digestFinal, e)) {
    out.library = c;
  }
  return out;
}

}  // namespace

void keepCryptoThroughExit() noexcept {
  static const bool asked = [] {
    auto handle = os::SharedLibrary::open("libcrypto.so.3", "libcrypto");
    decltype(&::OPENSSL_init_crypto) init = nullptr;
    std::string error;
    return handle && handle->bind("OPENSSL_init_crypto", init, error) && init(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
  }();
  (void)asked;
}

const CryptoLibrary& CryptoLibrary::get() {
  static const os::NeverDestroyed<Loaded> loaded(load());
  // A failed load is kept too: later calls throw the same text without opening the library again.
  if (!loaded->library) throw std::runtime_error(loaded->error);
  return *loaded->library;
}

}  // namespace pelorand::cache
