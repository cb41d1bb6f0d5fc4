#pragma once
// Replacing a container by one made from a new create body, under its name. The engine cannot
// change most settings of a container, so the new body is first tried on a throw-away test
// container; only then is the old one stopped and removed and the new one created. When the new
// one cannot take the name (or, with roll-back, cannot start), the old one is made again from a
// body saved from its inspect document. Every failure says what state the containers are in.
//
// The run sheet's re-create and the shares' polling switch both run this procedure.

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error/error.h"
#include "core/runtime/task.h"

namespace pemrow::commands {

struct RecreateFailure {
  std::string error;  // the failed step's error text, or the network note
  std::string note;   // translated: what state the containers are in; empty when nothing to say
};

struct Recreated {
  std::string id;
  std::string name;
};

using RecreateOutcome = std::variant<Recreated, RecreateFailure>;

// The steps the caller is told of, in the order they happen. `test_created` comes after the test
// container was made from the new body (and removed again); a caller that confirms there can
// answer false to end the re-create with nothing changed.
enum class RecreateStep { creating, test_created, stopping_old, removing_old, starting };
using RecreateProgress = std::function<Task<bool>(RecreateStep)>;

struct RecreateRequest {
  std::string docker_pipe;
  std::string name;      // the new container's name
  std::string purpose;   // in the test container's name: "recreate", "polling"
  nlohmann::json old_inspect;
  nlohmann::json new_body;
  nlohmann::json put_back_body;
  bool start = true;      // start the new container
  bool roll_back = true;  // a new container that fails to start is removed and the old one put back
};

Task<RecreateOutcome> recreate_container(RecreateProgress progress, RecreateRequest request);

// The step operations, each over the `docker` pipe.
// The created container's id ("" when the reply has no text `Id`).
Task<Result<std::string>> create_container_named(std::string docker_pipe, std::string name, nlohmann::json body);
// Removes a container the re-create itself made, and the volumes only it got. Never fails.
Task<void> discard_container(std::string docker_pipe, std::string id, nlohmann::json old_inspect, nlohmann::json new_body);
Task<Status> start_if_wanted(std::string docker_pipe, std::string id, bool wanted);
// Makes the old container again under its old name, started when it was running. Success: the
// translation of `note_key`; failure: the error's text.
Task<Result<std::string>> put_back_container(std::string docker_pipe, std::string old_name, nlohmann::json put_back_body,
                                             bool was_running, std::string note_key);

RecreateFailure nothing_changed_failure(const std::string& error);
std::string not_put_back_failure(const Result<std::string>& put_back, const std::string& old_name);
// Why the body's networking cannot be given to a new container named `name`; none when it can.
std::optional<std::string> recreate_network_note(const std::string& name, const nlohmann::json& body);
// A name's test form: name-purpose-xxxxxx (six lower-case hex digits of a random v4 UUID).
std::string test_container_name(const std::string& name, const std::string& purpose);

}  // namespace pemrow::commands
