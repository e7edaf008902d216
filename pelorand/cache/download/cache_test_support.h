// Helpers shared by the cache's tests: a child-process spec with piped output, and a gzip
// encoder for bodies that servers send compressed.
#pragma once

#include <zlib.h>

#include <string>
#include <utility>
#include <vector>

#include "pelorand/os/child_process.h"

namespace pelorand::cache::test {

inline os::ChildSpec spec(std::vector<std::string> command, bool pipeIn = false) {
  os::ChildSpec s;
  s.command = std::move(command);
  s.out = os::Stdio::pipe();
  if (pipeIn) s.in = os::Stdio::pipe();
  return s;
}

inline std::string gzip(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(text.size() + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace pelorand::cache::test
