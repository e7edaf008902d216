/*
 * Runs the extractor on archives made in three ways: by the system's own tools through a shell, by
 * libarchive from lists of `Spec`, and byte by byte where headers have to carry values those
 * writers would not produce. Each test works in its own `TempDir`, extracts into a folder below
 * it, and then checks the resulting tree or a piece of the error message. Where a tool can unpack
 * the same archive, its result is the expected value, compared through `listing`. The tests need a
 * POSIX system with tar, gzip, bzip2, xz, zstd, zip, unzip and ar installed. One test changes the
 * umask, which belongs to the whole process, and puts it back.
 */
#include "pelorand/cache/archive/un_archiver.h"

#include "testing/temp_dir.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelorand::cache::archive {
namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::TempDir;

// Gives back the raw status of `std::system`, so callers compare with 0 only. Commands are chained
// with `&&`, which makes the failure of an early step show in that status.
int sh(const std::string& command) { return std::system(command.c_str()); }
// Quoted so that a path with spaces stays one shell word. The path itself must not hold a single
// quote.
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// What a tree holds, for comparing our extraction with the tools' own.
std::map<std::string, std::string> listing(const fs::path& root) {
  // Maps the path relative to `root` to a one-line description. The map is sorted, so the order in
  // which the file system lists entries does not affect a comparison.
  std::map<std::string, std::string> out;
  // The iterator does not descend into linked folders by default, so a link is listed once as
  // itself and a link loop cannot trap the walk.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    std::string rel = p.lexically_relative(root).string();
    // `lstat` describes the link itself; `stat` would describe its target, and the link branch
    // below would not be reached.
    struct stat st{};
    ::lstat(p.c_str(), &st);
    // The mask leaves at most four octal digits, "7777", which fit with the terminating NUL.
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", st.st_mode & 07777);
    if (S_ISLNK(st.st_mode)) {
      out[rel] = "link " + fs::read_symlink(p).string();
    } else if (S_ISDIR(st.st_mode)) {
      // Modes and times of folders are not recorded, so a comparison shows only that the folder
      // exists.
      out[rel] = "dir";
    } else {
      // For example "file 0755 <seconds> <content>": permission bits, modification time in whole
      // seconds and the full content all have to agree.
      out[rel] = std::string("file ") + mode + " " + std::to_string(st.st_mtim.tv_sec) + " " + readFile(p);
    }
  }
  return out;
}

// A tree with a nested file, an executable, a relative link and an empty folder.
void makeTree(const fs::path& root) {
  fs::create_directories(root / "a" / "empty");
  std::ofstream(root / "a" / "b.txt") << "bee\n";
  std::ofstream(root / "run.sh") << "#!/bin/sh\necho hi\n";
  fs::permissions(root / "run.sh", fs::perms(0755));
  // The text is relative to the folder holding the link, so it still resolves after the tree is
  // unpacked elsewhere.
  fs::create_symlink("a/b.txt", root / "link");
  // A fixed time in the past makes an mtime that is not restored visible: such a file would carry
  // the time of the test run instead.
  sh("touch -d '2020-01-02 03:04:05' " + q(root / "a" / "b.txt") + " " + q(root / "run.sh"));
}

// Packs one source tree with each tool, unpacks it once with the tool and once with the extractor,
// and expects equal listings.
TEST(UnArchiverTest, EachTypeExtractsAsItsTool) {
  TempDir dir("unarchiver");
  const fs::path src = dir / "src";
  makeTree(src);
  // The commands find the archive in the shell variable `A`, set just before them. ar keeps flat
  // files only, so its case names two top-level entries, and `link` goes in as a regular file with
  // its target's content.
  const struct {
    ArchiveType type;
    std::string name;
    std::string pack;    // run in src, writes $A
    std::string unpack;  // run in the tool's folder, reads $A
  } cases[] = {
      {ArchiveType::Tar, "t.tar", "tar -cf \"$A\" .", "tar -xf \"$A\""},
      {ArchiveType::Tgz, "t.tgz", "tar -czf \"$A\" .", "tar -xzf \"$A\""},
      {ArchiveType::Tbz2, "t.tbz2", "tar -cjf \"$A\" .", "tar -xjf \"$A\""},
      {ArchiveType::Txz, "t.txz", "tar -cJf \"$A\" .", "tar -xJf \"$A\""},
      {ArchiveType::Tzst, "t.tzst", "tar --zstd -cf \"$A\" .", "tar --zstd -xf \"$A\""},
      {ArchiveType::Zip, "t.zip", "zip -qry \"$A\" .", "unzip -q \"$A\""},
      {ArchiveType::Ar, "t.ar", "ar rc \"$A\" run.sh link", "ar xo \"$A\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path archive = dir / c.name;
    // The archive lies beside `src`, not in it, so packing "." cannot pick up the archive being
    // written.
    ASSERT_EQ(sh("cd " + q(src) + " && A=" + q(archive) + " && " + c.pack + " 2>/dev/null"), 0);
    const fs::path theirs = dir / (c.name + ".tool");
    fs::create_directories(theirs);
    ASSERT_EQ(sh("cd " + q(theirs) + " && A=" + q(archive) + " && " + c.unpack), 0);
    // Neither "deep" nor its parent exists yet, so the extractor has to create both.
    const fs::path ours = dir / (c.name + ".ours") / "deep";
    ASSERT_TRUE(UnArchiver::DefaultUnArchiver().extract(c.type, archive, ours, false).has_value());
    auto expected = listing(theirs);
    // Guards the comparison below, which would also hold for two empty trees.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(listing(ours), expected);
  }
}

// A stored zip entry whose Unicode path extra field (0x7075) carries `unicodeName`, with the
// CRC-32 of `plainName` or, when `stale`, of some other name.
struct ZipEntry {
  std::string plainName;
  std::string unicodeName;
  // Picks which CRC goes into the extra field. A CRC that does not match the plain name tells a
  // reader that the name was changed after the field was written.
  bool stale;
  std::string data;
};

// Builds a whole zip in memory: a local header, names and data for each entry in `out`, the
// matching directory records in `central`, then the directory and the end record appended. Sizes
// and offsets go into 32-bit fields, or 16-bit ones for names and counts, so this suits small
// archives only.
std::string zipOf(const std::vector<ZipEntry>& entries) {
  // Appends the low `bytes` bytes of `v`, lowest first, as zip stores numbers: `le(extra, 0x7075,
  // 2)` adds 0x75 and then 0x70.
  auto le = [](std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  auto crcOf = [](std::string_view s) {
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
  };
  // Hours, minutes and seconds take 5, 6 and 5 bits. Seconds are stored halved, so 3 stands for 6.
  const std::uint32_t dosTime = (3u << 11) | (4u << 5) | 3u;                 // 03:04:06
  // The year counts from 1980: 40 in the top seven bits, then month 1 and day 2.
  const std::uint32_t dosDate = ((2020u - 1980u) << 9) | (1u << 5) | 2u;     // 2020-01-02
  std::string out, central;
  for (const ZipEntry& e : entries) {
    std::string extra;
    le(extra, 0x7075, 2);
    // The length covers a version byte, a four-byte CRC and the name. "ünicöde.txt" is 13 bytes in
    // UTF-8, which gives 18.
    le(extra, static_cast<std::uint32_t>(5 + e.unicodeName.size()), 2);
    extra.push_back(1);
    // The added "~" makes the CRC that of a different name, so the field no longer belongs to
    // `plainName`.
    le(extra, crcOf(e.stale ? e.plainName + "~" : e.plainName), 4);
    extra += e.unicodeName;
    // Taken before anything of this entry is appended, because the directory record must point at
    // the start of the local header.
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = crcOf(e.data), size = static_cast<std::uint32_t>(e.data.size());
    // Both headers hold these 26 bytes in the same order; building them once keeps the local and
    // the directory record in agreement.
    std::string common;  // from "version needed" to the extra field's length
    le(common, 20, 2);
    le(common, 0, 2);  // flags: the plain name is not UTF-8
    le(common, 0, 2);  // stored
    le(common, dosTime, 2);
    le(common, dosDate, 2);
    le(common, crc, 4);
    // Compressed and uncompressed size, equal because the data is stored as it is.
    le(common, size, 4);
    le(common, size, 4);
    le(common, static_cast<std::uint32_t>(e.plainName.size()), 2);
    le(common, static_cast<std::uint32_t>(extra.size()), 2);
    le(out, 0x04034b50, 4);
    out += common + e.plainName + extra + e.data;
    le(central, 0x02014b50, 4);
    le(central, 0x031e, 2);  // made on Unix
    central += common;
    le(central, 0, 2);  // comment
    le(central, 0, 2);  // disk
    le(central, 0, 2);  // internal attributes
    // The upper 16 bits hold the Unix mode, here a regular file with 0644.
    le(central, 0100644u << 16, 4);
    le(central, offset, 4);
    central += e.plainName + extra;
  }
  // The end record gives the position and length of the directory, so the position is taken before
  // `central` is appended.
  const std::uint32_t centralOffset = static_cast<std::uint32_t>(out.size());
  out += central;
  le(out, 0x06054b50, 4);
  // Two 16-bit disk numbers written at once, both 0 for an archive in one piece.
  le(out, 0, 4);
  // Entries on this disk, then entries in total, which are the same here.
  le(out, static_cast<std::uint32_t>(entries.size()), 2);
  le(out, static_cast<std::uint32_t>(entries.size()), 2);
  le(out, static_cast<std::uint32_t>(central.size()), 4);
  le(out, centralOffset, 4);
  le(out, 0, 2);
  return out;
}

TEST(UnArchiverTest, ZipUnicodePathFieldsAsUnzipReadsThem) {
  TempDir dir("unarchiver-unicode");
  const fs::path archive = dir.write("names.zip", zipOf({
                                                      {"plain.txt", "ünicöde.txt", false, "one\n"},
                                                      {"dir/old.txt", "dir/新.txt", false, "two\n"},
                                                      {"kept.txt", "ignored.txt", true, "three\n"},
                                                  }));
  const fs::path theirs = dir / "unzip";
  fs::create_directories(theirs);
  // The UTF-8 locale lets unzip write the Unicode names as they are instead of replacing or
  // escaping characters the locale lacks.
  ASSERT_EQ(sh("cd " + q(theirs) + " && LC_ALL=C.UTF-8 unzip -q " + q(archive)), 0);
  const fs::path ours = dir / "ours";
  auto extracted = UnArchiver::DefaultUnArchiver().extract(ArchiveType::Zip, archive, ours, false);
  ASSERT_TRUE(extracted.has_value()) << extracted.error().message;
  const auto expected = listing(theirs);
  // The field names the file when its CRC matches the plain name; a stale one is ignored.
  ASSERT_EQ(expected.count("ünicöde.txt"), 1u);
  // These two checks pin down what unzip itself did; without them, an unzip that handled the
  // fields differently would quietly change what the comparison below demands.
  ASSERT_EQ(expected.count("kept.txt"), 1u);
  EXPECT_EQ(listing(ours), expected);
}

// An archive written by libarchive from a list of entries, hostile ones included.
struct Spec {
  // One entry for `writeArchive`. At most one of `data`, `symlink` and `hardlink` is filled by the
  // helpers below, and an unfilled link field is not passed to libarchive.
  std::string name;
  mode_t type = AE_IFREG;
  unsigned perm = 0644;
  std::string data;
  std::string symlink;
  std::string hardlink;
};

Spec file(std::string name, std::string data, unsigned perm = 0644) {
  return Spec{std::move(name), AE_IFREG, perm, std::move(data), "", ""};
}
Spec link(std::string name, std::string text) { return Spec{std::move(name), AE_IFLNK, 0777, "", std::move(text), ""}; }
// A hard link goes in as a regular file without data; `target` is the name of another entry, not a
// path relative to the link's folder.
Spec hard(std::string name, std::string target) { return Spec{std::move(name), AE_IFREG, 0644, "", "", std::move(target)}; }
Spec node(std::string name, mode_t type) { return Spec{std::move(name), type, 0644, "", "", ""}; }

// The formats and compressions the extractor reads, as libarchive writes them.
struct Format {
  // `zip` picks the container, and `filter` the compression wrapped around a tar; a zip entry has
  // its own compression, so its filter stays at none.
  ArchiveType type;
  std::string suffix;
  bool zip = false;
  int filter = ARCHIVE_FILTER_NONE;
};
// The order matters: index 0 is the default of `writeArchive`, and the modes test picks plain tar
// and zip as 0 and 5.
const Format kFormats[] = {
    {ArchiveType::Tar, ".tar"},
    {ArchiveType::Tgz, ".tgz", false, ARCHIVE_FILTER_GZIP},
    {ArchiveType::Tbz2, ".tbz2", false, ARCHIVE_FILTER_BZIP2},
    {ArchiveType::Txz, ".txz", false, ARCHIVE_FILTER_XZ},
    {ArchiveType::Tzst, ".tzst", false, ARCHIVE_FILTER_ZSTD},
    // Symbolic links as zip keeps them: the Unix mode in the external attributes, the text
    // as the entry's data.
    {ArchiveType::Zip, ".zip", true},
};

// Writes the entries in the order given, which the link cases rely on, and returns `path` so that
// a call can be used in place of the archive's name.
fs::path writeArchive(const fs::path& path, const std::vector<Spec>& specs, const Format& format = kFormats[0]) {
  ::archive* a = archive_write_new();
  if (format.zip) {
    archive_write_set_format_zip(a);
  } else {
    archive_write_set_format_pax_restricted(a);
  }
  if (format.filter != ARCHIVE_FILTER_NONE) archive_write_add_filter(a, format.filter);
  archive_write_open_filename(a, path.c_str());
  for (const auto& s : specs) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, s.name.c_str());
    archive_entry_set_filetype(e, s.type);
    archive_entry_set_perm(e, s.perm);
    // This time lies in September 2020. The test on replacing files depends on it falling between
    // 2001 and 2030.
    archive_entry_set_mtime(e, 1600000000, 0);
    if (!s.symlink.empty()) archive_entry_set_symlink(e, s.symlink.c_str());
    if (!s.hardlink.empty()) archive_entry_set_hardlink(e, s.hardlink.c_str());
    // Only a character device needs device numbers; the FIFO entry does without.
    if (s.type == AE_IFCHR) archive_entry_set_rdev(e, makedev(1, 3));
    // Has to come before the header is written, since the tar header states how many bytes of data
    // follow.
    archive_entry_set_size(e, static_cast<la_int64_t>(s.data.size()));
    archive_write_header(a, e);
    if (!s.data.empty()) archive_write_data(a, s.data.data(), s.data.size());
    archive_entry_free(e);
  }
  // Closing writes what ends the archive, such as the directory of a zip, so the file can be read
  // only after this call.
  archive_write_close(a);
  archive_write_free(a);
  return path;
}

// Runs each case in each format that can express it, into a fresh destination, and after every run
// checks that nothing appeared or changed outside it. The blocks after the loops look into the
// destinations that the successful cases left behind.
TEST(UnArchiverTest, HostileEntriesAreRefusedNamingTheEntryOrMadeHarmless) {
  TempDir dir("unarchiver-hostile");
  // A sibling of the destinations, so "../outside" from the top of an unpacked tree names this
  // folder. From jdk/bin/java, "../../../outside/abs.txt" climbs to jdk, the destination and then
  // `dir`, and lands here too.
  const fs::path outside = dir / "outside";
  fs::create_directories(outside);
  const std::string abs = (outside / "abs.txt").string();
  // Read before any extraction, so that a write through a link or hard link to this file would
  // show as a difference.
  const std::string hostname = readFile("/etc/hostname");
  const std::string leaves = ", which is outside the target directory";
  // Entries are unpacked in the order listed, so the link comes before the entry that tries to use
  // it. In "link climbing out after a detour" the link sits in jdk: jdk/x, then up to jdk, the
  // destination and its parent, one level too far.
  const struct {
    std::string label;
    std::vector<Spec> entries;
    std::optional<std::string> error;  // text the error holds, none when it succeeds
    bool tarOnly = false;              // hard links and devices, which zip does not keep
  } cases[] = {
      {"dot-dot", {file("../x", "x")}, "../x"},
      {"dot-dot deep", {file("a/../../x", "x")}, "a/../../x"},
      {"absolute", {file(abs, "x")}, abs},
      {"write through a link to a folder",
       {file("d/kept", "x"), link("l", "d"), file("l/f", "x")},
       "Entry l/f would be written through a symbolic link"},
      {"a folder under a link to a folder",
       {file("d/kept", "x"), link("l", "d"), file("l/sub/f", "x")},
       "Entry l/sub/f would be written through a symbolic link"},
      {"write onto a link to a file",
       {file("d/target", "x"), link("l", "d/target"), file("l", "x")},
       "written through a symbolic link"},
      {"link to a folder outside", {link("l", outside.string()), file("l/f", "x")},
       "Entry l is a symbolic link to " + outside.string() + leaves},
      {"link to the etc folder then a file under it",
       {link("etc", "/etc"), file("etc/planted", "x")},
       "Entry etc is a symbolic link to /etc" + leaves},
      {"absolute link to a file", {link("jdk/lib/security/cacerts", "/etc/hostname")},
       "Entry jdk/lib/security/cacerts is a symbolic link to /etc/hostname" + leaves},
      {"absolute link to the root", {link("jdk", "/")}, "Entry jdk is a symbolic link to /" + leaves},
      {"link climbing out", {link("jdk/bin/java", "../../../outside/abs.txt")},
       "Entry jdk/bin/java is a symbolic link to ../../../outside/abs.txt" + leaves},
      {"link climbing out after a detour", {link("jdk/bin", "x/../../..")},
       "Entry jdk/bin is a symbolic link to x/../../.." + leaves},
      // Lexically "d", but up is the root itself.
      {"link climbing out through another link", {link("d/up", ".."), link("x", "d/up/..")},
       "Entry x is a symbolic link to d/up/.." + leaves},
      // Inside when it is made; the later link turns d/x into the root.
      {"link that a later link leads out", {link("y", "d/x/.."), link("d/x", "..")},
       "Entry y is a symbolic link to d/x/.." + leaves},
      {"hard link to the host name file", {hard("h", "/etc/hostname")}, "h", true},
      {"hard link upwards", {hard("h", "../outside/abs.txt")}, "h", true},
      {"hard link to a file not extracted", {hard("h", "nothing")}, "h", true},
      {"hard link to a link", {file("f", "x"), link("d/l", "../f"), hard("h", "d/l")}, "Hard link h", true},
      {"hard link through a linked folder", {file("d/f", "x"), link("l", "d"), hard("h", "l/f")}, "h", true},
      {"setuid file", {file("suid", "x", 06755)}, std::nullopt},
      {"device and fifo", {node("null", AE_IFCHR), node("pipe", AE_IFIFO)}, std::nullopt, true},
      {"links that stay inside",
       {file("jdk/lib/other/real", "real"), link("jdk/lib/x", "../lib/other"), link("jdk/bin/java", "../lib/x/real"),
        link("jdk/self", "."), link("loop", "loop")},
       std::nullopt},
      {"hard link to an extracted file",
       {file("d/f", "same"), hard("d/g", "d/f")},
       std::nullopt, true},
  };
  for (const Format& format : kFormats) {
    for (const auto& c : cases) {
      if (c.tarOnly && format.zip) continue;
      SCOPED_TRACE(c.label + format.suffix);
      // Label and suffix together name both the archive and its destination, so no run finds files
      // of another, and the checks below can find a tree by name.
      const fs::path archive = writeArchive(dir / (c.label + format.suffix), c.entries, format);
      const fs::path dest = dir / (c.label + format.suffix + ".out");
      auto r = UnArchiver::DefaultUnArchiver().extract(format.type, archive, dest, false);
      if (c.error) {
        ASSERT_FALSE(r.has_value());
        EXPECT_NE(r.error().message.find(*c.error), std::string::npos) << r.error().message;
      } else {
        ASSERT_TRUE(r.has_value()) << r.error().message;
      }
      // Checked after success and failure alike, because a run that returns an error may already
      // have written something.
      EXPECT_TRUE(fs::is_empty(outside));
      // Where "../x" and "a/../../x" would land, the destination being a direct child of `dir`.
      EXPECT_FALSE(fs::exists(dir / "x"));
      EXPECT_FALSE(fs::exists("/etc/planted"));
      EXPECT_EQ(readFile("/etc/hostname"), hostname);
    }
  }
  struct stat st{};
  ASSERT_EQ(::stat((dir / "setuid file.tar.out" / "suid").c_str(), &st), 0);
  // The mask covers setuid and setgid, both of which the entry asks for with 06755.
  EXPECT_EQ(st.st_mode & 06000, 0u);
  // The destination was created and the run succeeded, yet neither entry left anything behind.
  EXPECT_TRUE(fs::is_empty(dir / "device and fifo.tar.out"));
  for (const Format& format : kFormats) {
    const fs::path inside = dir / ("links that stay inside" + format.suffix + ".out");
    // Reads through two links: java leads to jdk/lib/x/real, and x leads to jdk/lib/other, which
    // holds the file. Both must have kept their text for this to resolve.
    EXPECT_EQ(readFile(inside / "jdk" / "bin" / "java"), "real") << format.suffix;
    EXPECT_EQ(fs::read_symlink(inside / "jdk" / "lib" / "x"), "../lib/other") << format.suffix;
    // A link to itself can be made and its text read, but resolving it would fail, so this checks
    // the text only.
    EXPECT_EQ(fs::read_symlink(inside / "loop"), "loop") << format.suffix;
  }
  struct stat f{}, g{};
  ::stat((dir / "hard link to an extracted file.tar.out" / "d" / "f").c_str(), &f);
  ::stat((dir / "hard link to an extracted file.tar.out" / "d" / "g").c_str(), &g);
  // The same inode shows a true hard link; a copy would have equal content but an inode of its
  // own.
  EXPECT_EQ(f.st_ino, g.st_ino);

  // The tools' own archives of a JDK whose java leads out are refused the same way.
  const fs::path src = dir / "tool-src";
  fs::create_directories(src / "jdk" / "bin");
  // An absolute target, which tar and `zip -y` keep as the link's text.
  fs::create_symlink("/bin/sh", src / "jdk" / "bin" / "java");
  for (const auto& [type, pack] : {std::pair{ArchiveType::Tgz, std::string("tar -czf \"$A\" jdk")},
                                   std::pair{ArchiveType::Zip, std::string("zip -qry \"$A\" jdk")}}) {
    SCOPED_TRACE(pack);
    const fs::path archive = dir / ("tool." + type.toString());
    ASSERT_EQ(sh("cd " + q(src) + " && A=" + q(archive) + " && " + pack), 0);
    auto r = UnArchiver::DefaultUnArchiver().extract(type, archive, dir / ("tool-out" + type.toString()), false);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().message.find("Entry jdk/bin/java is a symbolic link to /bin/sh" + leaves), std::string::npos)
        << r.error().message;
  }
}

// Nothing unpacked is writable by group or others, whatever the archive says, and the umask
// applies to every file and folder, the destination among them.
TEST(UnArchiverTest, ModesLoseGroupAndOtherWriteAndFollowTheUmask) {
  TempDir dir("unarchiver-modes");
  // Expected results come from clearing group and other write and the special bits, then applying
  // the umask: 0777 and 06777 become 0755, and 0700 under 077. A mode of 0 gives 0644 before the
  // umask, not an unreadable file.
  const std::vector<Spec> entries = {
      file("jdk/bin/java", "#!/bin/sh\n", 0777), file("jdk/bin/suid", "x", 06777), file("jdk/plain", "x", 0),
      file("jdk/private", "x", 0600),           Spec{"jdk/lib", AE_IFDIR, 0777, "", "", ""},
  };
  const struct {
    mode_t umask;
    std::map<std::string, unsigned> modes;  // below the destination; "" is the destination
  } cases[] = {
      {022,
       {{"", 0755}, {"jdk", 0755}, {"jdk/bin", 0755}, {"jdk/bin/java", 0755}, {"jdk/bin/suid", 0755},
        {"jdk/plain", 0644}, {"jdk/private", 0600}, {"jdk/lib", 0755}}},
      {077,
       {{"", 0700}, {"jdk", 0700}, {"jdk/bin", 0700}, {"jdk/bin/java", 0700}, {"jdk/bin/suid", 0700},
        {"jdk/plain", 0600}, {"jdk/private", 0600}, {"jdk/lib", 0700}}},
      // Group write is never given, even where the umask would allow it.
      {002,
       {{"", 0755}, {"jdk", 0755}, {"jdk/bin", 0755}, {"jdk/bin/java", 0755}, {"jdk/bin/suid", 0755},
        {"jdk/plain", 0644}, {"jdk/private", 0600}, {"jdk/lib", 0755}}},
  };
  // A compressed single file carries no mode, so it shows which one the extractor chooses by
  // itself.
  ASSERT_EQ(sh("printf x | gzip -c > " + q(dir / "single.gz")), 0);
  for (const Format& format : {kFormats[0], kFormats[5]}) {
    const fs::path archive = writeArchive(dir / ("modes" + format.suffix), entries, format);
    for (const auto& c : cases) {
      // Prints the last two octal digits: 022 is 18, which gives 2 and 2.
      SCOPED_TRACE(format.suffix + " under umask 0" + std::to_string(c.umask / 8) + std::to_string(c.umask % 8));
      const fs::path dest = dir / (format.suffix + std::to_string(c.umask)) / "deep";
      // Set just before the two extractions and restored before the assertions, since a failing
      // `ASSERT` leaves the test at once and would pass the changed umask on to later tests. The
      // archives are written outside this span.
      const mode_t before = ::umask(c.umask);
      auto r = UnArchiver::DefaultUnArchiver().extract(format.type, archive, dest, false);
      // Unpacked below `dest` while the umask is still changed, so the folder gz and its file are
      // made under it as well.
      auto single = UnArchiver::DefaultUnArchiver().extract(ArchiveType::Gzip, dir / "single.gz", dest / "gz", false);
      ::umask(before);
      ASSERT_TRUE(r.has_value()) << r.error().message;
      ASSERT_TRUE(single.has_value()) << single.error().message;
      std::map<std::string, unsigned> modes;
      for (const auto& [rel, expected] : c.modes) {
        struct stat st{};
        ASSERT_EQ(::lstat((rel.empty() ? dest : dest / rel).c_str(), &st), 0) << rel;
        // Collecting the modes and comparing whole maps shows every wrong one in a single failure.
        modes[rel] = st.st_mode & 07777;
      }
      EXPECT_EQ(modes, c.modes);
      struct stat st{};
      ASSERT_EQ(::stat((dest / "gz" / "single").c_str(), &st), 0);
      // The single file gets the mode of an entry that declares none.
      EXPECT_EQ(st.st_mode & 07777, c.modes.at("jdk/plain"));
    }
  }
}

// One deflated zip entry holding `data` whose headers claim `claimed` bytes.
std::string deflatedZipClaiming(const std::string& name, const std::string& data, std::uint32_t claimed) {
  // The bound plus some slack leaves room for the single `deflate` call below to finish.
  std::string packed(compressBound(static_cast<uLong>(data.size())) + 16, '\0');
  z_stream z{};
  // Negative window bits give raw deflate data without the zlib header and trailer, which is the
  // form zip holds. `EXPECT` is used because `ASSERT` cannot be used in a function that returns a
  // value.
  EXPECT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(packed.data());
  z.avail_out = static_cast<uInt>(packed.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  // Drops the unused tail, so that `packed.size()` is the true compressed size written into the
  // headers.
  packed.resize(z.total_out);
  deflateEnd(&z);
  auto le = [](std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  const auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  // Used for the local and the directory header, so both make the same claim and do not contradict
  // each other.
  auto common = [&](std::string& out) {
    le(out, 20, 2);  // version needed
    le(out, 0, 2);   // flags
    le(out, 8, 2);   // deflated
    le(out, 0, 2);
    // The date in DOS form: 40 years after 1980, month 1, day 1.
    le(out, 0x5021, 2);
    le(out, crc, 4);
    le(out, static_cast<std::uint32_t>(packed.size()), 4);
    le(out, claimed, 4);
    le(out, static_cast<std::uint32_t>(name.size()), 2);
    le(out, 0, 2);  // extra
  };
  std::string out;
  le(out, 0x04034b50, 4);
  common(out);
  out += name + packed;
  const auto centralOffset = static_cast<std::uint32_t>(out.size());
  std::string central;
  le(central, 0x02014b50, 4);
  le(central, 0x031e, 2);  // made by Unix
  common(central);
  le(central, 0, 2);  // comment
  le(central, 0, 2);  // disk
  le(central, 0, 2);  // internal attributes
  le(central, 0100644u << 16, 4);
  // The only entry starts at the very beginning of the archive.
  le(central, 0, 4);  // local header offset
  central += name;
  out += central;
  le(out, 0x06054b50, 4);
  le(out, 0, 2);
  le(out, 0, 2);
  le(out, 1, 2);
  le(out, 1, 2);
  le(out, static_cast<std::uint32_t>(central.size()), 4);
  le(out, centralOffset, 4);
  le(out, 0, 2);
  return out;
}

// An entry is as long as the data the archive holds: one that declares more than it holds
// fails the run naming itself, and only a sparse tar entry is extended to its size.
TEST(UnArchiverTest, EntrySizesAreTheDataTheArchiveHolds) {
  TempDir dir("unarchiver-sizes");
  // Ten bytes of content against a claim of two billion; a file sized from the header would come
  // out at the claimed length.
  const fs::path lying = dir.write("lying.zip", deflatedZipClaiming("ten.txt", "0123456789", 2'000'000'000u));
  auto r = UnArchiver::DefaultUnArchiver().extract(ArchiveType::Zip, lying, dir / "lying", false);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find("entry ten.txt ends after 10 of the 2000000000 bytes it declares"), std::string::npos)
      << r.error().message;
  struct stat st{};
  // Whether the partial file stays is left open, but if it does, it may hold only the ten real
  // bytes.
  if (::stat((dir / "lying" / "ten.txt").c_str(), &st) == 0) {
    EXPECT_EQ(st.st_size, 10);
  }

  // The same builder with a true claim has to succeed, which shows that the refusal above comes
  // from the size and not from the hand-made headers.
  const fs::path honest = dir.write("honest.zip", deflatedZipClaiming("ten.txt", "0123456789", 10u));
  ASSERT_TRUE(UnArchiver::DefaultUnArchiver().extract(ArchiveType::Zip, honest, dir / "honest", false).has_value());
  EXPECT_EQ(readFile(dir / "honest" / "ten.txt"), "0123456789");

  // A sparse file of 1 MiB holding one byte at 4096, its last 1 MiB - 4097 bytes a hole.
  const fs::path src = dir / "sparse-src";
  fs::create_directories(src);
  // `truncate` sets the length without data, and `conv=notrunc` keeps dd from cutting the file
  // after its one byte. tar then stores the data and a map of the holes.
  ASSERT_EQ(sh("cd " + q(src) + " && truncate -s 1M holey && printf x | dd of=holey bs=1 seek=4096 conv=notrunc 2>/dev/null"
               " && tar --sparse --format=gnu -cf " + q(dir / "sparse.tar") + " holey"), 0);
  ASSERT_TRUE(UnArchiver::DefaultUnArchiver().extract(ArchiveType::Tar, dir / "sparse.tar", dir / "sparse", false).has_value());
  // The length must include the final hole; stopping after the last stored byte would give 4097.
  EXPECT_EQ(fs::file_size(dir / "sparse" / "holey"), 1u << 20);
  EXPECT_EQ(readFile(dir / "sparse" / "holey"), readFile(src / "holey"));
}

TEST(UnArchiverTest, AnExistingFileIsReplacedOnlyByANewerEntry) {
  TempDir dir("unarchiver-newer");
  const fs::path archive = writeArchive(dir / "a.tar", {file("old", "entry"), file("new", "entry")});
  const fs::path dest = dir / "out";
  dir.write("out/old", "kept?");
  dir.write("out/new", "kept?");
  // Set after writing, because both files would otherwise carry the current time. The entries date
  // from 2020, so "old" from 2001 gives way and "new" from 2030 stays, with `overwrite` false.
  ASSERT_EQ(sh("touch -d '2001-01-01' " + q(dest / "old") + " && touch -d '2030-01-01' " + q(dest / "new")), 0);
  ASSERT_TRUE(UnArchiver::DefaultUnArchiver().extract(ArchiveType::Tar, archive, dest, false).has_value());
  EXPECT_EQ(readFile(dest / "old"), "entry");
  EXPECT_EQ(readFile(dest / "new"), "kept?");
}

// One ar member with its header in fixed columns: name, time, owner, group, octal mode and size,
// padded with spaces. The "/" ends the name in the GNU manner.
std::string arMember(const std::string& name, unsigned mode, const std::string& data) {
  // The columns add up to 16 + 12 + 6 + 6 + 8 + 10 = 58, and the two closing characters make 60;
  // the last byte is for the NUL, which is not copied out.
  char header[61];
  std::snprintf(header, sizeof header, "%-16s%-12d%-6d%-6d%-8o%-10zu`\n", (name + "/").c_str(), 1600000000, 0, 0,
                mode, data.size());
  std::string out(header, 60);
  out += data;
  // Members start at even offsets. The padding byte is not counted in the size field.
  if (data.size() % 2 == 1) out += '\n';
  return out;
}

TEST(UnArchiverTest, ArMembers) {
  TempDir dir("unarchiver-ar");
  // The magic line alone is a valid archive without members, and the destination must be created
  // all the same.
  const fs::path empty = dir.write("empty.ar", "!<arch>\n");
  const fs::path dest = dir / "not" / "yet";
  ASSERT_TRUE(UnArchiver::DefaultUnArchiver().extract(ArchiveType::Ar, empty, dest, false).has_value());
  EXPECT_TRUE(fs::is_directory(dest));
  EXPECT_TRUE(fs::is_empty(dest));

  // Mode 0 must still give a readable file without execute permission, while 0744 has to keep the
  // owner's.
  const fs::path modes =
      dir.write("modes.ar", "!<arch>\n" + arMember("plain", 0, "p") + arMember("tool", 0100744, "t"));
  ASSERT_TRUE(UnArchiver::DefaultUnArchiver().extract(ArchiveType::Ar, modes, dir / "m", false).has_value());
  EXPECT_EQ(readFile(dir / "m" / "tool"), "t");
  EXPECT_EQ(fs::status(dir / "m" / "tool").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(fs::status(dir / "m" / "plain").permissions() & fs::perms::owner_exec, fs::perms::none);

  const fs::path escape = dir.write("escape.ar", "!<arch>\n" + arMember("../esc", 0644, "e"));
  auto r = UnArchiver::DefaultUnArchiver().extract(ArchiveType::Ar, escape, dir / "e", false);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find("../esc"), std::string::npos) << r.error().message;
  // The place the name would reach from the destination `dir / "e"`.
  EXPECT_FALSE(fs::exists(dir / "esc"));

  const fs::path notAr = dir.write("not.ar", "just some text, not an archive\n");
  r = UnArchiver::DefaultUnArchiver().extract(ArchiveType::Ar, notAr, dir / "n", false);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().message.starts_with("Error while expanding " + fs::absolute(notAr).string()))
      << r.error().message;
}

TEST(UnArchiverTest, MissingOrFolderArchiveFailsBeforeWriting) {
  TempDir dir("unarchiver-missing");
  fs::create_directories(dir / "folder.tar");
  for (const fs::path& archive : {dir / "missing.tar", dir / "folder.tar"}) {
    auto r = UnArchiver::DefaultUnArchiver().extract(ArchiveType::Tar, archive, dir / "out", false);
    ASSERT_FALSE(r.has_value()) << archive;
    EXPECT_NE(r.error().message.find(archive.string()), std::string::npos) << r.error().message;
  }
  // `is_empty` throws for a path that does not exist, so this also requires that the destination
  // was created although both runs failed.
  EXPECT_TRUE(fs::is_empty(dir / "out"));
}

// The output name drops the last extension only: "jdk.tar.gz" gives "jdk.tar", "a.xz.xz" gives
// "a.xz", and "payload" stays as it is. Two joined gzip members are both decoded to "one,two",
// while of two xz streams only the first is.
TEST(UnArchiverTest, SingleFileDecompression) {
  TempDir dir("unarchiver-single");
  const struct {
    ArchiveType type;
    std::string archive;
    std::string make;  // writes the archive from its content in $A
    std::string output;
    std::string content;
  } cases[] = {
      {ArchiveType::Gzip, "jdk.tar.gz", "printf 'tar bytes' | gzip -c > \"$A\"", "jdk.tar", "tar bytes"},
      {ArchiveType::Gzip, "payload", "printf 'plain' | gzip -c > \"$A\"", "payload", "plain"},
      {ArchiveType::Gzip, "two.gz", "(printf 'one,' | gzip -c; printf 'two' | gzip -c) > \"$A\"", "two", "one,two"},
      {ArchiveType::Xz, "a.xz.xz", "printf 'inner' | xz -c > \"$A\"", "a.xz", "inner"},
      {ArchiveType::Xz, "first.xz", "(printf 'first' | xz -c; printf 'second' | xz -c) > \"$A\"", "first", "first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    const fs::path archive = dir / c.archive;
    ASSERT_EQ(sh("A=" + q(archive) + " && " + c.make), 0);
    const fs::path dest = dir / ("out-" + c.archive);
    // Longer than any new content, so a file that is not cut shows its old tail. It is also
    // written after the archive and replaced with `overwrite` false, so the rule on newer entries
    // does not apply here.
    dir.write(dest / c.output, "an older and much longer content that is replaced");
    ASSERT_TRUE(UnArchiver::DefaultUnArchiver().extract(c.type, archive, dest, false).has_value());
    EXPECT_EQ(readFile(dest / c.output), c.content);
  }
  // An xz block header may claim a dictionary of 1.5 GiB for five bytes of data; the decoder
  // refuses it rather than granting the memory.
  ASSERT_EQ(sh("printf 'hello' | xz -0 -c > " + q(dir / "greedy.xz")), 0);
  std::string greedy = readFile(dir / "greedy.xz");
  // The stream header is six bytes of magic, two of flags and a four-byte CRC.
  const std::size_t block = 12;  // after the stream header
  // The first byte of a block header holds its size in units of four bytes, less one.
  const std::size_t headerSize = (static_cast<unsigned char>(greedy[block]) + 1u) * 4u;
  // The search starts behind the size and flags bytes, so neither can be taken for the filter's
  // id.
  const std::size_t filter = greedy.find("\x21\x01", block + 2);  // LZMA2, one property byte
  ASSERT_LT(filter, block + headerSize);
  greedy[filter + 2] = 37;  // dictionary (2 | 1) << (37 / 2 + 11): 1.5 GiB
  // The header's own CRC fills its last four bytes and covers all before them. It must be redone
  // after the change, or the decoder would report a damaged header before considering the
  // dictionary.
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(greedy.data() + block), static_cast<uInt>(headerSize - 4)));
  for (int i = 0; i < 4; ++i) greedy[block + headerSize - 4 + static_cast<std::size_t>(i)] = static_cast<char>((crc >> (8 * i)) & 0xff);
  const fs::path greedyArchive = dir.write("greedy-dictionary.xz", greedy);
  auto refused = UnArchiver::DefaultUnArchiver().extract(ArchiveType::Xz, greedyArchive, dir / "greedy", false);
  ASSERT_FALSE(refused.has_value());
  // Checking the text tells a refusal over memory from a complaint about damaged data.
  EXPECT_NE(refused.error().message.find("more than the 256 MiB allowed"), std::string::npos) << refused.error().message;

  // The lengths are given because the bytes include NULs, at which a plain literal would end.
  // "\xfd" stands apart since the 7 after it would otherwise be read as another hex digit.
  for (const auto& [type, bytes] : {std::pair{ArchiveType::Gzip, std::string("\x1f\x8b\x08\x00garbage", 12)},
                                    std::pair{ArchiveType::Xz, std::string("\xfd" "7zXZ\0garbage", 12)}}) {
    const fs::path archive = dir.write("broken-" + type.toString(), bytes);
    EXPECT_FALSE(UnArchiver::DefaultUnArchiver().extract(type, archive, dir / "broken", false).has_value())
        << type.toString();
  }
}

TEST(UnArchiverTest, InputStreamDecodesOnlyTheCompressedTypes) {
  TempDir dir("unarchiver-stream");
  ASSERT_EQ(sh("printf 'hello' | gzip -c > " + q(dir / "h.gz")), 0);
  auto stream = UnArchiver::DefaultUnArchiver().inputStream(ArchiveType::Gzip,
                                                            std::make_unique<FileInputStream>(dir / "h.gz"));
  ASSERT_TRUE(stream.has_value());
  char buf[64];
  std::string got;
  // Only a negative count ends the loop, so a read of 0 bytes would not be taken for the end of
  // the stream.
  for (std::int64_t n; (n = (*stream)->read(buf, sizeof buf)) >= 0;) got.append(buf, static_cast<std::size_t>(n));
  EXPECT_EQ(got, "hello");
  // Tgz is gzip data as well, but its type stands for a tree of files, and it is refused rather
  // than decoded to the tar inside.
  EXPECT_FALSE(UnArchiver::DefaultUnArchiver()
                   .inputStream(ArchiveType::Tgz, std::make_unique<MemoryInputStream>(std::string()))
                   .has_value());
}

}  // namespace
}  // namespace pelorand::cache::archive
