#pragma once
// The run sheet's form: the `spec` argument of the run-sheet commands (read from a parsed value)
// and the payload of `runSheetEdit` (written compact). Every member is defaulted.

#include <string>
#include <vector>

#include "core/json/json.h"

namespace pemrow {

// Texts, port numbers included: the run sheet checks and converts them.
struct PortRow {
  std::string host_ip;
  std::string host_port;
  std::string container_port;
  std::string proto;
};
constexpr auto describe(json::Tag<PortRow>) {
  using namespace json;
  return record<PortRow>("PortRow", defaulted("host_ip", &PortRow::host_ip), defaulted("host_port", &PortRow::host_port),
                         defaulted("container_port", &PortRow::container_port), defaulted("proto", &PortRow::proto));
}

struct VolumeRow {
  std::string source;
  std::string target;
  bool read_only = false;
};
constexpr auto describe(json::Tag<VolumeRow>) {
  using namespace json;
  return record<VolumeRow>("VolumeRow", defaulted("source", &VolumeRow::source),
                           defaulted("target", &VolumeRow::target), defaulted("read_only", &VolumeRow::read_only));
}

struct RunSpec {
  std::string image;
  std::string name;
  std::string command;  // one text; the run sheet splits it into words
  std::vector<PortRow> ports;
  std::vector<std::string> env;  // KEY=VALUE
  std::vector<VolumeRow> volumes;
  std::string restart = "no";
  bool start = true;
  bool polling = false;  // give file watchers the polling variables
};
constexpr auto describe(json::Tag<RunSpec>) {
  using namespace json;
  return record<RunSpec>("RunSpec", defaulted("image", &RunSpec::image), defaulted("name", &RunSpec::name),
                         defaulted("command", &RunSpec::command), defaulted("ports", &RunSpec::ports),
                         defaulted("env", &RunSpec::env), defaulted("volumes", &RunSpec::volumes),
                         defaulted("restart", &RunSpec::restart), defaulted("start", &RunSpec::start),
                         defaulted("polling", &RunSpec::polling));
}

// The environment an existing container's run sheet is filled with: the container's entries in
// order, less those its image already sets, the engine's default PATH unless the image sets a
// PATH, and "TERM=xterm" of a terminal container whose image sets no TERM.
std::vector<std::string> edit_environment(const std::vector<std::string>& container_env,
                                          const std::vector<std::string>& image_env, bool tty);

}  // namespace pemrow
