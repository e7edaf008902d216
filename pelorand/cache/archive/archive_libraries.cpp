// The functions of libarchive, libmagic and liblzma that the archive cache and the JAR reader
// call, defined here under their own names and forwarded to the libraries, which are opened
// at their first call: a run that unpacks and inspects nothing never loads them, nor the
// dozen libraries libarchive pulls in (compressors, libxml2, ICU and the like). A function of
// theirs newly called elsewhere needs its forwarder here: until then the link fails on it.
#include <archive.h>
#include <archive_entry.h>
#include <lzma.h>
#include <magic.h>

#include <expected>
#include <stdexcept>
#include <string>

#include "pelorand/os/never_destroyed.h"
#include "pelorand/os/shared_library.h"
#include "pelorand/util/record/lazy.h"

namespace {

// A library opened at the first call of one of its functions, and never closed.
class LazyLibrary {
 public:
  LazyLibrary(const char* soname, const char* shown) : soname_(soname), shown_(shown) {}

  // The function `name` of the library; throws std::runtime_error when either is missing.
  template <class F>
  F function(const char* name) const {
    // A library that cannot be opened stays unopened: its message is kept and given again.
    const auto& library = opened_.get([this] { return pelorand::os::SharedLibrary::open(soname_, shown_); });
    if (!library) throw std::runtime_error(library.error());
    F f = nullptr;
    std::string error;
    if (!library->bind(name, f, error)) throw std::runtime_error(error);
    return f;
  }

 private:
  const char* soname_;
  const char* shown_;
  pelorand::util::Lazy<std::expected<pelorand::os::SharedLibrary, std::string>> opened_;
};

const LazyLibrary& libarchive() {
  static const pelorand::os::NeverDestroyed<LazyLibrary> l("libarchive.so.13", "libarchive");
  return *l;
}
const LazyLibrary& libmagic() {
  static const pelorand::os::NeverDestroyed<LazyLibrary> l("libmagic.so.1", "libmagic");
  return *l;
}
const LazyLibrary& liblzma() {
  static const pelorand::os::NeverDestroyed<LazyLibrary> l("liblzma.so.5", "liblzma");
  return *l;
}

}  // namespace

// Each forwarder binds its function once, at its first call.
#define PELORAND_FORWARD(library, name, ...) \
  static const auto bound = library().function<decltype(&::name)>(#name); \
  return bound(__VA_ARGS__)

extern "C" {

struct archive* archive_read_new(void) { PELORAND_FORWARD(libarchive, archive_read_new); }
int archive_read_free(struct archive* a) { PELORAND_FORWARD(libarchive, archive_read_free, a); }
int archive_read_support_format_zip_seekable(struct archive* a) {
  PELORAND_FORWARD(libarchive, archive_read_support_format_zip_seekable, a);
}
int archive_read_support_format_ar(struct archive* a) { PELORAND_FORWARD(libarchive, archive_read_support_format_ar, a); }
int archive_read_support_format_tar(struct archive* a) { PELORAND_FORWARD(libarchive, archive_read_support_format_tar, a); }
int archive_read_support_filter_gzip(struct archive* a) { PELORAND_FORWARD(libarchive, archive_read_support_filter_gzip, a); }
int archive_read_support_filter_bzip2(struct archive* a) {
  PELORAND_FORWARD(libarchive, archive_read_support_filter_bzip2, a);
}
int archive_read_support_filter_xz(struct archive* a) { PELORAND_FORWARD(libarchive, archive_read_support_filter_xz, a); }
int archive_read_support_filter_zstd(struct archive* a) { PELORAND_FORWARD(libarchive, archive_read_support_filter_zstd, a); }
int archive_read_set_format_option(struct archive* a, const char* m, const char* o, const char* v) {
  PELORAND_FORWARD(libarchive, archive_read_set_format_option, a, m, o, v);
}
int archive_read_open_filename(struct archive* a, const char* filename, size_t blockSize) {
  PELORAND_FORWARD(libarchive, archive_read_open_filename, a, filename, blockSize);
}
int archive_read_open_fd(struct archive* a, int fd, size_t blockSize) {
  PELORAND_FORWARD(libarchive, archive_read_open_fd, a, fd, blockSize);
}
const char* archive_error_string(struct archive* a) { PELORAND_FORWARD(libarchive, archive_error_string, a); }
int archive_read_next_header(struct archive* a, struct archive_entry** entry) {
  PELORAND_FORWARD(libarchive, archive_read_next_header, a, entry);
}
int archive_read_data_block(struct archive* a, const void** buff, size_t* size, la_int64_t* offset) {
  PELORAND_FORWARD(libarchive, archive_read_data_block, a, buff, size, offset);
}
la_ssize_t archive_read_data(struct archive* a, void* buff, size_t size) {
  PELORAND_FORWARD(libarchive, archive_read_data, a, buff, size);
}
const char* archive_entry_pathname(struct archive_entry* e) { PELORAND_FORWARD(libarchive, archive_entry_pathname, e); }
const char* archive_entry_pathname_utf8(struct archive_entry* e) {
  PELORAND_FORWARD(libarchive, archive_entry_pathname_utf8, e);
}
__LA_MODE_T archive_entry_perm(struct archive_entry* e) { PELORAND_FORWARD(libarchive, archive_entry_perm, e); }
__LA_MODE_T archive_entry_filetype(struct archive_entry* e) { PELORAND_FORWARD(libarchive, archive_entry_filetype, e); }
int archive_entry_mtime_is_set(struct archive_entry* e) { PELORAND_FORWARD(libarchive, archive_entry_mtime_is_set, e); }
time_t archive_entry_mtime(struct archive_entry* e) { PELORAND_FORWARD(libarchive, archive_entry_mtime, e); }
long archive_entry_mtime_nsec(struct archive_entry* e) { PELORAND_FORWARD(libarchive, archive_entry_mtime_nsec, e); }
const char* archive_entry_hardlink(struct archive_entry* e) { PELORAND_FORWARD(libarchive, archive_entry_hardlink, e); }
const char* archive_entry_symlink(struct archive_entry* e) { PELORAND_FORWARD(libarchive, archive_entry_symlink, e); }
int archive_entry_size_is_set(struct archive_entry* e) { PELORAND_FORWARD(libarchive, archive_entry_size_is_set, e); }
la_int64_t archive_entry_size(struct archive_entry* e) { PELORAND_FORWARD(libarchive, archive_entry_size, e); }
int archive_entry_sparse_count(struct archive_entry* e) { PELORAND_FORWARD(libarchive, archive_entry_sparse_count, e); }

magic_t magic_open(int flags) { PELORAND_FORWARD(libmagic, magic_open, flags); }
void magic_close(magic_t m) { PELORAND_FORWARD(libmagic, magic_close, m); }
int magic_load(magic_t m, const char* file) { PELORAND_FORWARD(libmagic, magic_load, m, file); }
const char* magic_buffer(magic_t m, const void* buffer, size_t size) {
  PELORAND_FORWARD(libmagic, magic_buffer, m, buffer, size);
}
const char* magic_error(magic_t m) { PELORAND_FORWARD(libmagic, magic_error, m); }

// liblzma's functions never throw: a library that cannot be opened answers as a failed
// call does.
lzma_ret lzma_stream_decoder(lzma_stream* strm, uint64_t memlimit, uint32_t flags) noexcept {
  try {
    PELORAND_FORWARD(liblzma, lzma_stream_decoder, strm, memlimit, flags);
  } catch (...) {
    return LZMA_PROG_ERROR;
  }
}
lzma_ret lzma_code(lzma_stream* strm, lzma_action action) noexcept {
  try {
    PELORAND_FORWARD(liblzma, lzma_code, strm, action);
  } catch (...) {
    return LZMA_PROG_ERROR;
  }
}
uint64_t lzma_memusage(const lzma_stream* strm) noexcept {
  try {
    PELORAND_FORWARD(liblzma, lzma_memusage, strm);
  } catch (...) {
    return 0;  // what the library answers when it cannot tell
  }
}
void lzma_end(lzma_stream* strm) noexcept {
  try {
    PELORAND_FORWARD(liblzma, lzma_end, strm);
  } catch (...) {
  }
}

}  // extern "C"
