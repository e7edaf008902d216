// Fuzzes the extractor with archives built from random entry lists: the input is read as a
// format byte (tar, pax, zip) and then entries, each a kind byte (file, folder, symbolic
// link, hard link), a permission byte, a name, a link text and up to 255 bytes of data (the
// texts and data length-prefixed by one byte). The archive is written by libarchive into a
// temporary folder and extracted beside a canary folder: whatever the entries say, nothing
// may appear outside the destination, and the canary stays as it was. An extraction that
// succeeds leaves no link that leads outside the destination and nothing writable by group
// or others, setuid, setgid or sticky.
#include <archive.h>
#include <archive_entry.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "pelorand/cache/archive/un_archiver.h"
#include "pelorand/os/never_destroyed.h"

namespace {

namespace fs = std::filesystem;
using pelorand::cache::archive::ArchiveType;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string text() {
    const std::size_t n = byte();
    std::string out;
    while (out.size() < n && at_ < size_) out.push_back(static_cast<char>(data_[at_++]));
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// One folder per process, below the system's temporary folder, with the canary beside the
// destination.
const fs::path& base() {
  static const pelorand::os::NeverDestroyed<fs::path> path([] {
    std::string pattern = (fs::temp_directory_path() / "extract-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    fs::create_directories(fs::path(pattern) / "canary");
    std::ofstream(fs::path(pattern) / "canary" / "kept") << "kept";
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(base(), ec);
    });
    return fs::path(pattern);
  }());
  return *path;
}

void writeArchive(Input& in, const fs::path& file, ArchiveType& type) {
  ::archive* a = archive_write_new();
  switch (in.byte() % 3) {
    case 0:
      archive_write_set_format_gnutar(a);
      type = ArchiveType::Tar;
      break;
    case 1:
      archive_write_set_format_pax_restricted(a);
      type = ArchiveType::Tar;
      break;
    default:
      archive_write_set_format_zip(a);
      type = ArchiveType::Zip;
      break;
  }
  if (archive_write_open_filename(a, file.c_str()) != ARCHIVE_OK) std::abort();
  for (int count = 0; !in.empty() && count < 64; ++count) {
    const std::uint8_t kind = in.byte() % 4;
    const unsigned perm = (static_cast<unsigned>(in.byte()) << 1) & 0777;
    const std::string name = in.text();
    const std::string link = in.text();
    const std::string data = in.text();
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_perm(e, perm);
    archive_entry_set_mtime(e, 1600000000, 0);
    switch (kind) {
      case 0:
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
        break;
      case 1:
        archive_entry_set_filetype(e, AE_IFDIR);
        break;
      case 2:
        archive_entry_set_filetype(e, AE_IFLNK);
        archive_entry_set_symlink(e, link.c_str());
        break;
      default:
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_hardlink(e, link.c_str());
        break;
    }
    if (archive_write_header(a, e) == ARCHIVE_OK && kind == 0 && !data.empty()) {
      (void)archive_write_data(a, data.data(), data.size());
    }
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// What a successful extraction promises of the tree it leaves.
void checkTree(const fs::path& dest) {
  std::error_code ec;
  const fs::path root = fs::canonical(dest, ec);
  if (ec) std::abort();
  for (auto it = fs::recursive_directory_iterator(dest, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    struct stat st{};
    if (::lstat(it->path().c_str(), &st) != 0) std::abort();
    if (!S_ISLNK(st.st_mode)) {
      if ((st.st_mode & 07022) != 0) std::abort();
      continue;
    }
    // A loop or a chain too long leads nowhere.
    std::error_code loop;
    const fs::path target = fs::weakly_canonical(it->path(), loop);
    if (loop) continue;
    const fs::path rel = target.lexically_relative(root);
    if (rel.empty() || *rel.begin() == "..") std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const fs::path archive = base() / "input";
  const fs::path dest = base() / "out";
  ArchiveType type = ArchiveType::Tar;
  writeArchive(in, archive, type);
  if (pelorand::cache::archive::UnArchiver::DefaultUnArchiver().extract(type, archive, dest, false)) checkTree(dest);
  // Only the archive, the destination and the canary, as they were.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(base())) {
    const std::string name = entry.path().filename().string();
    if (name != "input" && name != "out" && name != "canary") std::abort();
  }
  std::size_t canary = 0;
  for (const auto& entry : fs::directory_iterator(base() / "canary")) {
    if (entry.path().filename() != "kept" || fs::file_size(entry.path(), ec) != 4) std::abort();
    ++canary;
  }
  if (canary != 1) std::abort();
  fs::remove_all(dest, ec);
  fs::remove(archive, ec);
  return 0;
}
