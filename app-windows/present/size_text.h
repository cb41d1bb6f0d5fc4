#pragma once
// The hub's one byte-count text (powers of 1,024) and the chip of a published port.

#include <cstdint>
#include <string>

#include "app-windows/model/container_model.h"
#include "app-windows/model/views/port_chip_view.h"

namespace pemrow {

std::string size_text(uint64_t bytes);
PortChipVM port_chip(const PublishedPort& port);

}  // namespace pemrow
