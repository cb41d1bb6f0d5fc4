#pragma once
// The closed sets of names the main window's views and the tray panel share with the pages. Each
// is written as its variant's name; the list's filter and sort also arrive as command arguments.

#include "core/json/json.h"

namespace pemrow {

// The visual role of a status dot, badge, group summary, chip or status line.
enum class StateRole { running, partial, unhealthy, paused, stopped };
constexpr auto describe(json::Tag<StateRole>) {
  return json::enumeration<StateRole>("running", "partial", "unhealthy", "paused", "stopped");
}

enum class ContainerFilter { all, running, stopped, healthy, unhealthy };
constexpr auto describe(json::Tag<ContainerFilter>) {
  return json::enumeration<ContainerFilter>("all", "running", "stopped", "healthy", "unhealthy");
}

enum class ContainerSort { name, status, created, cpu, memory };
constexpr auto describe(json::Tag<ContainerSort>) {
  return json::enumeration<ContainerSort>("name", "status", "created", "cpu", "memory");
}

// The inspector's overview cards, one of each, in this order.
enum class CardKind { identity, status, health, image, origin, ports, usage, mounts, environment, uptime, restart };
constexpr auto describe(json::Tag<CardKind>) {
  return json::enumeration<CardKind>("identity", "status", "health", "image", "origin", "ports", "usage", "mounts",
                                     "environment", "uptime", "restart");
}

enum class ChartKind { cpu, memory, network, block };
constexpr auto describe(json::Tag<ChartKind>) {
  return json::enumeration<ChartKind>("cpu", "memory", "network", "block");
}

enum class TileSeries { cpu, memory, network };
constexpr auto describe(json::Tag<TileSeries>) {
  return json::enumeration<TileSeries>("cpu", "memory", "network");
}

enum class Severity { warning, error };
constexpr auto describe(json::Tag<Severity>) { return json::enumeration<Severity>("warning", "error"); }

enum class QuickSymbol { open, stop, settings, quit, update };
constexpr auto describe(json::Tag<QuickSymbol>) {
  return json::enumeration<QuickSymbol>("open", "stop", "settings", "quit", "update");
}

}  // namespace pemrow
