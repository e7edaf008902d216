// Serves a Maven repository folder over HTTP on 127.0.0.1 for bench/front_door_fetch.sh:
// every file under the folder at "/maven2/<path>" with its SHA-1 in "X-Checksum-SHA1", so
// that every download is verified. Prints the port, then the number of GET requests seen
// when standard input closes.
//
//   front_door_serve /usr/share/maven-repo
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "pelorand/cache/file/file_cache.h"
#include "testing/http_server.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: front_door_serve <folder>\n");
    return 2;
  }
  const fs::path folder = argv[1];
  const pelorand::cache::Retry retry = pelorand::cache::FileCache::apply(fs::temp_directory_path())->retry0();
  testing_support::TestHttpServer server(30);
  for (const auto& entry : fs::recursive_directory_iterator(folder, fs::directory_options::follow_directory_symlink)) {
    if (!fs::is_regular_file(entry.path())) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    std::string sha1;
    for (unsigned char c : pelorand::cache::FileCache::computeDigest("SHA-1", entry.path(), retry)) {
      static const char* digits = "0123456789abcdef";
      sha1 += digits[c >> 4];
      sha1 += digits[c & 15];
    }
    server.put("/maven2/" + entry.path().lexically_relative(folder).string(),
               {.body = body.str(), .headers = {{"X-Checksum-SHA1", sha1}}});
  }
  std::printf("%d\n", server.port());
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "count") {
      int gets = 0;
      for (const auto& r : server.requests()) gets += r.method == "GET" ? 1 : 0;
      std::printf("%d\n", gets);
      std::fflush(stdout);
      server.clearLog();
    }
  }
  return 0;
}
