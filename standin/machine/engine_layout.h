#pragma once
// Where the engine of one data root keeps its files, and the private configuration it runs with.
// Each data root's engine has its own storage, run state and network definitions under
// <root>/engine, so that two roots (or two tests) never see each other's containers, and the
// machine's own container configuration is never read or changed.

#include <filesystem>
#include <string>
#include <vector>

#include "core/error/error.h"

namespace pemrow::standin {

struct EngineLayout {
  std::filesystem::path dir;              // <root>/engine
  std::filesystem::path containers_conf;  // passed as CONTAINERS_CONF
  std::filesystem::path storage_conf;     // passed as CONTAINERS_STORAGE_CONF
  std::filesystem::path registries_conf;  // passed as CONTAINERS_REGISTRIES_CONF
  std::filesystem::path storage;          // image and container storage
  std::filesystem::path run;              // run state, cleared at each start
  std::filesystem::path networks;         // the networks' definitions
  std::filesystem::path socket;           // where the engine serves its API
  std::filesystem::path log;              // <root>/logs/engine.log
};

EngineLayout engine_layout(const std::filesystem::path& root, const std::filesystem::path& socket);

// The storage driver that works on the file system holding `dir`: overlay, except on a file
// system that is itself an overlay (a container's root), where only vfs works.
std::string storage_driver_for(const std::filesystem::path& dir);

// Creates the folders and writes both configuration files.
Status prepare_engine_files(const EngineLayout& layout);

// The engine's command line and the environment entries it needs beside the inherited ones.
std::vector<std::string> engine_command(const EngineLayout& layout);
std::vector<std::string> engine_environment(const EngineLayout& layout);

// Unmounts what the engine left mounted under its folder (its storage driver mounts the storage
// on itself), deepest first, so that the folder can be removed.
void release_engine_mounts(const EngineLayout& layout);

// Ends what the engine started and left behind once it is gone: monitors of exec sessions outlive
// their stopped container, and clean-up commands can hang. Each names the engine's folder in its
// arguments; a machine that stops leaves none of its processes running.
void end_engine_processes(const EngineLayout& layout);

}  // namespace pemrow::standin
