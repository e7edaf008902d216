// The message-digest functions of libcrypto, opened at the first digest rather than at
// start: a run that only reads the digests stored beside its cache files never loads it.
#pragma once

#include <openssl/evp.h>

namespace pelorand::cache {

struct CryptoLibrary {
  decltype(&::EVP_MD_fetch) mdFetch;
  decltype(&::EVP_MD_free) mdFree;
  decltype(&::EVP_MD_CTX_new) ctxNew;
  decltype(&::EVP_MD_CTX_free) ctxFree;
  decltype(&::EVP_DigestInit_ex) digestInit;
  decltype(&::EVP_DigestUpdate) digestUpdate;
  decltype(&::EVP_DigestFinal_ex) digestFinal;

  // Loaded once per process; throws std::runtime_error when the library cannot be opened.
  static const CryptoLibrary& get();
};

// Tells libcrypto, before anything else starts it (the HTTP library included), to keep its
// state through the process's exit handlers: transfers and digests still running on pool
// threads as the process exits use it. Best effort, and once: without the library there is
// nothing to keep.
void keepCryptoThroughExit() noexcept;

}  // namespace pelorand::cache
