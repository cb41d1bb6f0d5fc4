#pragma once
// The sessions of the two line pipes: the control pipe's watch, and the supervisor pipe through
// which the `pemrow` program starts, stops and asks about the machine.
//
// Supervisor pipe: one request line {"cmd": "status" | "start" | "stop", "wait": bool}, one reply
// line {"ok": true, "state": <report>, "applied_config": <settings or null>}, or {"ok": false,
// "error": {"code", "message"}, "state": <report>} when the request cannot be honoured now.
// With "wait", start answers once the engine's API is ready or the start has failed, and stop
// once the machine has stopped.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "standin/supervisor/http_head.h"
#include "standin/supervisor/supervisor_context.h"

namespace pemrow::standin {

boost::asio::awaitable<void> control_session(Stream& stream, std::string line, SupervisorContext& context);
boost::asio::awaitable<void> supervisor_session(Stream& stream, std::string line, SupervisorContext& context);

}  // namespace pemrow::standin
