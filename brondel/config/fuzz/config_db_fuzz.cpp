// Feeds any bytes to the store as its file content and reads the resolver's three keys from
// what opens: opening either fails with its error or gives entries that are each one whole
// JSON value, and no read crashes, leaks or loops. Password options are parsed, never fetched.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "brondel/config/config_db.h"
#include "brondel/config/keys.h"
#include "pelorand/util/json/json_cursor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brondel::config;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto db = ConfigDb::apply(bytes, "fuzz.json");
  if (!db) {
    if (db.error().message() != "Error parsing config DB fuzz.json") std::abort();
    return 0;
  }
  for (const auto& [name, value] : db->rawEntries()) {
    if (!pelorand::util::json::JsonCursor::read(value)) std::abort();
  }
  (void)db->get(Keys::defaultRepositories());
  (void)db->get(Keys::repositoriesMirrors());
  if (auto credentials = db->get(Keys::repositoryCredentials()); credentials && *credentials) {
    for (const auto& c : **credentials) (void)c.toString();
  }
  return 0;
}
