/*
 * Checks where the library is placed, that unpacking yields a file the dynamic linker can load and
 * call, that a file already in place is kept, and that an unusable cache folder gives an error.
 * The expected paths assume Linux on x86_64. The loader reads the environment when it is
 * constructed, so each test sets its variables before creating one.
 */
#include "vorn/launcher/jline_native_loader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>

#include "pelorand/util/props/system_properties.h"
#include "pelorand/os/file_io.h"
#include "vorn/launcher/test_project.h"

namespace vorn::launcher {
namespace {

namespace fs = std::filesystem;
using pelorand::util::SystemProperties;

TEST(JLineNativeLoader, FolderFromXdgCacheHomeOrHome) {
  test::TestProject project;
  SystemProperties::reset();
  project.env().set("XDG_CACHE_HOME", "/xdg");
  JLineNativeLoader fromXdg("3.29.0");
  EXPECT_EQ(fromXdg.vornJLineNativeDir(), "/xdg/vorn/jline/3.29.0");
  EXPECT_EQ(fromXdg.vornJLineNativeLibLocation(), "/xdg/vorn/jline/3.29.0/Linux/x86_64/libjlinenative.so");
  EXPECT_EQ(JLineNativeLoader::jlineNativeLibResourcePath(), "org/jline/nativ/Linux/x86_64/libjlinenative.so");

  // An empty or relative XDG_CACHE_HOME is ignored, as if unset.
  SystemProperties::set("user.home", "/home/u");
  // nullopt stands for an unset variable; the others are set but do not start with a slash, and
  // "~/cache" is not expanded.
  for (std::optional<std::string> xdg : std::initializer_list<std::optional<std::string>>{
           std::nullopt, "", "relcache", "./cache", "~/cache"}) {
    xdg ? project.env().set("XDG_CACHE_HOME", *xdg) : project.env().unset("XDG_CACHE_HOME");
    EXPECT_EQ(JLineNativeLoader("3.29.0").vornJLineNativeLibLocation(),
              "/home/u/.cache/vorn/jline/3.29.0/Linux/x86_64/libjlinenative.so")
        << xdg.value_or("(unset)");
  }
  // With no absolute home either there is no folder to use.
  for (std::string home : {"?", "", "home/u"}) {
    SystemProperties::set("user.home", home);
    project.env().set("XDG_CACHE_HOME", "relcache");
    EXPECT_THROW(JLineNativeLoader("3.29.0"), std::runtime_error) << home;
    // With an absolute XDG_CACHE_HOME the home folder is not looked at, so the same unusable value
    // does not matter.
    project.env().set("XDG_CACHE_HOME", "/xdg");
    EXPECT_EQ(JLineNativeLoader("3.29.0").vornJLineNativeDir(), "/xdg/vorn/jline/3.29.0");
  }
  SystemProperties::reset();
}

using WindowSize = int (*)(int, int*, int*);

TEST(JLineNativeLoader, UnpacksALoadableLibrary) {
  test::TestProject project;
  JLineNativeLoader loader("3.29.0");
  EXPECT_FALSE(loader.tryLoadFast());
  // A build without the compiled-in library throws here.
  loader.loadSlow();
  ASSERT_TRUE(loader.tryLoadFast());
  auto bytes = JLineNativeLoader::resource(JLineNativeLoader::jlineNativeLibResourcePath());
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(pelorand::os::readFile(loader.vornJLineNativeLibLocation()).value(),
            std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  // Only the library may remain, since the temporary file was renamed to it.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(loader.vornJLineNativeLibLocation().parent_path())) ++files;
  EXPECT_EQ(files, 1u) << "a temporary file was left behind";

  // RTLD_NOW resolves the undefined symbols at load, so a missing one fails here and not at a
  // later call.
  void* lib = ::dlopen(loader.vornJLineNativeLibLocation().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << ::dlerror();
  auto windowSize = reinterpret_cast<WindowSize>(::dlsym(lib, "vorn_jlinenative_window_size"));
  ASSERT_NE(windowSize, nullptr);
  int master = -1, slave = -1;
  winsize size{};
  // Two different numbers, so swapped columns and rows would show.
  size.ws_col = 132;
  size.ws_row = 43;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
  int columns = 0, rows = 0;
  EXPECT_EQ(windowSize(slave, &columns, &rows), 0);
  EXPECT_EQ(columns, 132);
  EXPECT_EQ(rows, 43);
  // /dev/null is no terminal, so the size request fails and the library returns -1 before it
  // writes either number.
  int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(windowSize(devnull, &columns, &rows), -1);
  ::close(devnull);
  ::close(master);
  ::close(slave);
  ::dlclose(lib);
}

TEST(JLineNativeLoader, ALibraryUnpackedMeanwhileIsKept) {
  test::TestProject project;
  JLineNativeLoader loader("3.29.0");
  project.write(loader.vornJLineNativeLibLocation(), "from another launcher");
  // Called directly, past tryLoadFast, it writes its temporary file, then finds the target present
  // and returns without renaming. The guard removes the temporary file, which the count below
  // confirms.
  loader.loadSlow();
  EXPECT_EQ(pelorand::os::readFile(loader.vornJLineNativeLibLocation()).value(), "from another launcher");
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(loader.vornJLineNativeLibLocation().parent_path())) ++files;
  EXPECT_EQ(files, 1u);
}

TEST(JLineNativeLoader, UnwritableCacheFolderFails) {
  test::TestProject project;
  project.write("a-file", "x");
  // A regular file in place of the cache folder makes create_directories fail, whatever
  // permissions the user running the tests has.
  project.env().set("XDG_CACHE_HOME", (project.path() / "a-file").string());
  JLineNativeLoader loader("3.29.0");
  try {
    loader.loadSlow();
    ADD_FAILURE() << "unpacked below a file";
  } catch (const std::runtime_error& e) {
    // rfind from position 0 matches only at the start, which leaves the path that follows
    // unchecked.
    EXPECT_EQ(std::string(e.what()).rfind("Failed to unpack the terminal helper library to ", 0), 0u) << e.what();
  }
}

}  // namespace
}  // namespace vorn::launcher
