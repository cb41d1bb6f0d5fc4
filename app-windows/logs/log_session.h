#pragma once
// Opening and closing the log view: a new view for another container, a resumed one for the same;
// each raises the session, so the stream task of an earlier one stops at its next step.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app-windows/logs/logs.h"

namespace pemrow::logs {

// Opens or resumes the log of a container; `spawn_stream` starts the stream task for a session.
void open_log(Logs& logs, const std::string& id, const std::function<void(std::uint64_t session)>& spawn_stream);
// Closes the view (of `id` only, when given); the view and its ring stay.
void close_log(Logs& logs, const std::optional<std::string>& id);

}  // namespace pemrow::logs
