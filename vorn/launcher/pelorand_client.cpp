#include "vorn/launcher/pelorand_client.h"

#include <stdexcept>

#include "vorn/client/build_info.h"

namespace vorn::launcher {
namespace {

std::string daemonModule() {
  return std::string(PelorandClient::daemonOrganization) + ":" + std::string(PelorandClient::daemonModuleName);
}

}  // namespace

// This build carries no dependency resolver yet: the answers can only come from the memo
// files ("resolve-runner", "java-home") under the output folder's "vorn-launcher".
std::vector<std::string> PelorandClient::resolveVornDaemon() {
  throw std::runtime_error("Cannot resolve the daemon module " + daemonModule() + ":" + client::BuildInfo::vornVersion() +
                           " of vorn launcher " + client::BuildInfo::vornVersion() +
                           ": this launcher build has no dependency resolver");
}

std::filesystem::path PelorandClient::resolveJavaHome(std::string_view jvmId) {
  throw std::runtime_error("Cannot resolve the Java home of JVM " + std::string(jvmId) + " for the daemon module " +
                           daemonModule() + " of vorn launcher " + client::BuildInfo::vornVersion() +
                           ": this launcher build has no dependency resolver");
}

}  // namespace vorn::launcher
