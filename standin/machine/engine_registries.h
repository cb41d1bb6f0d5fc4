#pragma once
// The engine's own registries.conf. A Docker engine pulls from a registry on loopback over plain
// HTTP; Podman only from registries listed as insecure. The stand-in lists the usual loopback
// registry and those a test or user names, so that pulls behave as they would against the
// machine's engine, and the host's own registry configuration is never read.

#include <string>
#include <string_view>

namespace pemrow::standin {

// The variable that names further insecure registries, "host:port" separated by commas or spaces.
inline constexpr const char* insecure_registries_variable = "PEMROW_INSECURE_REGISTRIES";

// The file's text: short names resolve on docker.io; localhost:5000, 127.0.0.1:5000 and each
// well-formed entry of `extra` (host characters, an optional port) are insecure. Other entries
// are left out, so a stray value cannot break the file.
std::string registries_conf(std::string_view extra);

}  // namespace pemrow::standin
