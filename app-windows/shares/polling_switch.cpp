/*
 * Moves one container to polling file watchers, or hands the user the lines to do so in a Compose
 * file. `polling_switch` inspects the container once, and the later steps draw on that one
 * document: the Compose check, the name, the running state, the image and both create bodies. The
 * question comes before the image is pinned and the container re-created, so a No leaves the
 * engine as it was.
 */
#include "app-windows/shares/polling_switch.h"

#include <chrono>

#include "app-windows/commands/pinned_image.h"
#include "app-windows/commands/recreate.h"
#include "app-windows/hub/hub.h"
#include "app-windows/i18n/catalogue.h"
#include "app-windows/pipes/get_json.h"
#include "core/recreate/create_body.h"
#include "core/text/percent_encode.h"

namespace pemrow::shares {

namespace {

using namespace std::chrono_literals;

// A Compose project label of any value, the empty one included.
bool compose_managed(const nlohmann::json& inspect) {
  auto config = inspect.find("Config");
  if (config == inspect.end() || !config->is_object()) return false;
  auto labels = config->find("Labels");
  if (labels == config->end() || !labels->is_object()) return false;
  auto project = labels->find("com.docker.compose.project");
  return project != labels->end() && project->is_string();
}

// A missing or oddly typed state counts as stopped, and the new container is then not started.
bool was_running(const nlohmann::json& inspect) {
  auto state = inspect.find("State");
  if (state == inspect.end() || !state->is_object()) return false;
  auto running = state->find("Running");
  return running != state->end() && running->is_boolean() && running->get<bool>();
}

Task<void> select_when_known(std::shared_ptr<Hub> hub, std::string id) {
  // The hub learns of the new container from its own event stream; the wait is bounded, and the
  // outcome is reported whether it shows up or not.
  for (int attempt = 0; attempt < 30; ++attempt) {
    // Thirty tries 100 ms apart make about three seconds; after that the selection stays as it
    // was.
    if (hub->container(id)) {
      select(hub, id);
      co_return;
    }
    co_await hub->pause(100ms);
  }
}

}  // namespace

std::string compose_polling_environment() {
  std::string out = "environment:";
  for (const std::string& item : recreate::polling_env_vars({})) {
    size_t eq = item.find('=');
    // Splits at the first `=`, so "WATCHPACK_POLLING=true" becomes `WATCHPACK_POLLING: "true"`,
    // indented by two spaces. The quotes keep YAML from reading true or 1 as a boolean or a
    // number.
    out += "\n  " + item.substr(0, eq) + ": \"" + item.substr(eq + 1) + "\"";
  }
  return out;
}

// The parameters are taken by value because the coroutine must own them across its awaits.
Task<void> polling_switch(SwitchUi ui, std::shared_ptr<Hub> hub, std::string id) {
  const std::string pipe = hub->docker_pipe();
  auto inspect = co_await pipes::get_json<nlohmann::json>(pipe, "/containers/" + text::percent_encode(id) + "/json");
  if (!inspect) {
    ui.toast(short_text(inspect.error()), true);
    co_return;
  }
  const std::string name = recreate::inspect_name(*inspect);
  // Decided before any question is asked, so a Compose container never reaches the re-creation
  // below.
  if (compose_managed(*inspect)) {
    std::string lines = compose_polling_environment();
    if (co_await ui.copy(std::move(lines))) {
      ui.toast(i18n::translate_with_args("windows.sync.composeCopied", {name}), false);
    }
    co_return;
  }
  // Named first: g++ 12 mishandles temporaries inside a co_await expression.
  std::string caption = i18n::translate_with_args("containers.recreate.confirmTitle", {name});
  std::string question = i18n::translate_with_args("windows.sync.pollingConfirm", {name});
  const bool yes = co_await ui.ask(std::move(caption), std::move(question));
  if (!yes) co_return;
  ui.toast(i18n::translate("windows.sync.pollingWorking"), false);
  const bool running = was_running(*inspect);
  const std::string image = co_await commands::pinned_image(pipe, *inspect);
  commands::RecreateProgress progress = [](commands::RecreateStep) -> Task<bool> { co_return true; };
  commands::RecreateRequest request;
  request.docker_pipe = pipe;
  request.name = name;
  // The engine test searches container names for this word to prove that no trial container is
  // left, so change the two together.
  request.purpose = std::string("polling");
  // Copied, not moved: the two bodies below are still built from `inspect`.
  request.old_inspect = *inspect;
  request.new_body = recreate::recreate_create_body(*inspect, image, true);
  // Same inspect document and image as the new body, but without the polling variables, so it
  // describes the container as it was.
  request.put_back_body = recreate::recreate_create_body(*inspect, image, false);
  request.start = running;
  request.roll_back = false;
  commands::RecreateOutcome outcome = co_await commands::recreate_container(std::move(progress), std::move(request));
  if (const auto* failure = std::get_if<commands::RecreateFailure>(&outcome)) {
    ui.toast(failure->note.empty() ? failure->error : failure->error + " " + failure->note, true);
    co_return;
  }
  // `std::get` throws if the outcome holds a failure, so the branch above has to return first.
  co_await select_when_known(hub, std::get<commands::Recreated>(outcome).id);
  ui.toast(i18n::translate_with_args("windows.sync.pollingDone", {name}), false);
}

}  // namespace pemrow::shares
