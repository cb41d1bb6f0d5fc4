#pragma once
// Fills a test engine (tests/engine_fixture) with thousands of images and networks in seconds by
// writing them straight into its store and network folder before its service starts: through the
// engine, each image or network costs a commit that rewrites the whole store's index, which takes
// minutes for thousands and fails under load. The engine then reads them as its own when it starts.

#include <filesystem>

#include "core/error/error.h"

namespace pemrow::bench {

// `count` distinct images `localhost/bench-image-N:latest`, each with a layer of its own (one small
// file) and a config that carries its serial as a label, added to the store's existing ones.
Status write_images(const std::filesystem::path& storage, int count);

// `count` bridge networks `bench-net-N`, each with a subnet of its own and a label; no container
// uses them, so none has a bridge in the host's kernel.
Status write_networks(const std::filesystem::path& network_config, int count);

// Deletes the networks written above. Done before the engine's own clean-up, which would remove
// them one by one through the engine (more than a quarter of an hour for 500).
void remove_networks(const std::filesystem::path& network_config);

}  // namespace pemrow::bench
