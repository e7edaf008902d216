// The few ICU functions the resolver calls, defined here under their own (versioned) names
// and forwarded to libicuuc, which is opened at the first call: the callers keep an ASCII
// path of their own, so a run that meets only ASCII text never loads ICU nor its data.
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "pelorand/os/never_destroyed.h"
#include "pelorand/os/shared_library.h"

namespace {

#define PELORAND_ICU_TEXT2(x) #x
#define PELORAND_ICU_TEXT(x) PELORAND_ICU_TEXT2(x)

struct Icu {
  decltype(&::u_charType) charType;
  decltype(&::u_charDigitValue) charDigitValue;
  decltype(&::u_tolower) tolower;
  decltype(&::u_toupper) toupper;
  decltype(&::u_strToLower) strToLower;
  decltype(&::u_strFromUTF8WithSub) strFromUtf8;
  decltype(&::u_strToUTF8WithSub) strToUtf8;
};

struct Loaded {
  std::optional<Icu> icu;
  std::string error;
};

Loaded load() {
  Loaded out;
  // Never closed: its data stays mapped for the life of the process.
  auto library = pelorand::os::SharedLibrary::open("libicuuc.so." PELORAND_ICU_TEXT(U_ICU_VERSION_MAJOR_NUM), "libicuuc");
  if (!library) {
    out.error = library.error();
    return out;
  }
  Icu i{};
  std::string& e = out.error;
  // The names as the headers rename them, with the library's version behind them.
  if (library->bind(PELORAND_ICU_TEXT(u_charType), i.charType, e) &&
      library->bind(PELORAND_ICU_TEXT(u_charDigitValue), i.charDigitValue, e) &&
      library->bind(PELORAND_ICU_TEXT(u_tolower), i.tolower, e) && library->bind(PELORAND_ICU_TEXT(u_toupper), i.toupper, e) &&
      library->bind(PELORAND_ICU_TEXT(u_strToLower), i.strToLower, e) &&
      library->bind(PELORAND_ICU_TEXT(u_strFromUTF8WithSub), i.strFromUtf8, e) &&
      library->bind(PELORAND_ICU_TEXT(u_strToUTF8WithSub), i.strToUtf8, e)) {
    out.icu = i;
  }
  return out;
}

const Icu& library() {
  static const pelorand::os::NeverDestroyed<Loaded> loaded(load());
  if (!loaded->icu) throw std::runtime_error(loaded->error);
  return *loaded->icu;
}

}  // namespace

U_CAPI int8_t U_EXPORT2 u_charType(UChar32 c) { return library().charType(c); }

U_CAPI int32_t U_EXPORT2 u_charDigitValue(UChar32 c) { return library().charDigitValue(c); }

U_CAPI UChar32 U_EXPORT2 u_tolower(UChar32 c) { return library().tolower(c); }

U_CAPI UChar32 U_EXPORT2 u_toupper(UChar32 c) { return library().toupper(c); }

U_CAPI int32_t U_EXPORT2 u_strToLower(UChar* dest, int32_t destCapacity, const UChar* src, int32_t srcLength,
                                      const char* locale, UErrorCode* pErrorCode) {
  return library().strToLower(dest, destCapacity, src, srcLength, locale, pErrorCode);
}

U_CAPI UChar* U_EXPORT2 u_strFromUTF8WithSub(UChar* dest, int32_t destCapacity, int32_t* pDestLength, const char* src,
                                             int32_t srcLength, UChar32 subchar, int32_t* pNumSubstitutions,
                                             UErrorCode* pErrorCode) {
  return library().strFromUtf8(dest, destCapacity, pDestLength, src, srcLength, subchar, pNumSubstitutions, pErrorCode);
}

U_CAPI char* U_EXPORT2 u_strToUTF8WithSub(char* dest, int32_t destCapacity, int32_t* pDestLength, const UChar* src,
                                          int32_t srcLength, UChar32 subchar, int32_t* pNumSubstitutions,
                                          UErrorCode* pErrorCode) {
  return library().strToUtf8(dest, destCapacity, pDestLength, src, srcLength, subchar, pNumSubstitutions, pErrorCode);
}
