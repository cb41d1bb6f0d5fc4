/*
 * Creates or replaces a container over the engine's pipe while the sheet shows each phase. Both
 * tasks first settle the image, then send the create body, and end by reporting an id or an error
 * text to the sheet. A create stops at its first failed request; a re-creation gathers its result
 * in one outcome, so a failed pull and a failed replacement share the same ending. Selection in
 * the main list runs apart from both, because the hub may list the new container only later.
 */
#include "app-windows/run/run_tasks.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app-windows/commands/pinned_image.h"
#include "app-windows/commands/recreate.h"
#include "app-windows/i18n/catalogue.h"
#include "app-windows/pipes/get_json.h"
#include "core/json/value.h"
#include "core/recreate/create_body.h"
#include "core/text/lossy_utf8.h"
#include "core/text/percent_encode.h"
#include "core/text/unicode_space.h"

namespace pemrow::run {

namespace {

std::string trimmed(std::string_view text) { return std::string(text::trim_unicode_space(text)); }

// Detached, so a task can finish its run without waiting out the polling, which can last about 10
// seconds.
void spawn_select(const std::shared_ptr<Hub>& hub, std::string id) {
  boost::asio::co_spawn(hub->executor(), select_after_create(hub, std::move(id)), boost::asio::detached);
}

// Reads the create reply: the new container's id, else the reply itself as the failure.
Result<std::string> created_id(const std::string& body) {
  // `{"Id":"abc"}` gives `abc`. Text that is not JSON, or an object without a string `Id`, fails
  // with the trimmed body; the lossy conversion keeps stray bytes from spoiling that message.
  auto value = json::parse(body);
  if (value && value->is_object()) {
    auto id = value->find("Id");
    if (id != value->end() && id->is_string()) return id->get<std::string>();
  }
  return fail(trimmed(text::lossy_utf8(body)));
}

}  // namespace

Task<void> select_after_create(std::shared_ptr<Hub> hub, std::string id) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  // The look comes before the wait, so a container already listed is selected without delay.
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (hub->container(id)) {
      select(hub, id);
      co_return;
    }
    timer.expires_after(std::chrono::milliseconds(50));
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
}

Task<void> create_container_task(std::shared_ptr<Sheet> sheet, std::shared_ptr<Hub> hub, RunSpec spec, nlohmann::json body,
                                 std::uint64_t generation) {
  const std::string pipe = hub->docker_pipe();
  // Captures by reference, which holds because it is called only while this coroutine's frame is
  // alive. Every exit goes through it, so the sheet's run is always finished; the hub is told to
  // refresh only on success.
  auto finish = [&](Result<std::string> outcome) {
    if (outcome) hub->refresh.notify();
    sheet->finish_run(generation, outcome.has_value(), outcome ? *outcome : outcome.error().text);
  };
  // Copied out now, since `body` is moved into the create request below.
  const std::string image = body.value("Image", "");
  if (auto pulled = co_await pull_if_missing(pipe, image, sheet, generation); !pulled) co_return finish(fail(pulled.error()));
  sheet->set_phase(generation, RunPhaseKind::creating);

  const std::string name = trimmed(spec.name);
  const std::string target = name.empty() ? "/containers/create" : "/containers/create?name=" + text::percent_encode(name);
  auto reply = co_await pipes::request(pipe, "POST", target, std::move(body));
  if (!reply) co_return finish(fail(short_text(reply.error())));
  auto text = co_await pipes::read_body(*reply);
  if (!text) co_return finish(fail(short_text(text.error())));
  auto id = created_id(*text);
  if (!id) co_return finish(fail(id.error()));
  // Selected before the start is tried: the container exists from here on, even if starting it
  // fails.
  spawn_select(hub, *id);

  if (spec.start) {
    sheet->set_phase(generation, RunPhaseKind::starting);
    auto started = co_await pipes::send(pipe, "POST", "/containers/" + text::percent_encode(*id) + "/start");
    if (!started) {
      // Must come before the finish: the run is reported as failed although the container was
      // created.
      sheet->note_not_started(generation);
      co_return finish(fail(short_text(started.error())));
    }
  }
  finish(*id);
}

Task<void> recreate_container_task(std::shared_ptr<Sheet> sheet, std::shared_ptr<Hub> hub, std::uint64_t generation,
                                   std::shared_ptr<const EditForm> form, RunSpec spec, nlohmann::json body) {
  const std::string pipe = hub->docker_pipe();
  const std::string pinned = co_await commands::pinned_image(pipe, form->inspect);
  std::optional<commands::RecreateOutcome> outcome;
  const std::string image = body.value("Image", "");
  // An unchanged image is not pulled; the body gets the pinned one instead. The form's text is
  // trimmed first, so " busybox:1" there equals "busybox:1" in the body. A changed image is
  // pulled, and if that fails the outcome is set here and the old container is never touched.
  if (image == trimmed(form->spec.image)) {
    body["Image"] = pinned;
  } else if (auto pulled = co_await pull_if_missing(pipe, image, sheet, generation); !pulled) {
    outcome = commands::nothing_changed_failure(pulled.error().text);
  }

  if (!outcome) {
    std::string name = trimmed(spec.name);
    // A blank name keeps the name the container had.
    if (name.empty()) name = form->name;
    // Holds the sheet and generation by value, so it does not depend on this frame's locals.
    auto progress = [sheet, generation](commands::RecreateStep step) -> Task<bool> {
      switch (step) {
        case commands::RecreateStep::creating: sheet->set_phase(generation, RunPhaseKind::creating); break;
        case commands::RecreateStep::stopping_old: sheet->set_phase(generation, RunPhaseKind::stoppingOld); break;
        case commands::RecreateStep::removing_old: sheet->set_phase(generation, RunPhaseKind::removingOld); break;
        case commands::RecreateStep::starting: sheet->set_phase(generation, RunPhaseKind::starting); break;
        case commands::RecreateStep::test_created: break;  // confirmed before the body was built
      }
      co_return true;
    };
    // Named first: g++ 12 frees temporaries built inside a co_await expression twice.
    commands::RecreateProgress on_step = std::move(progress);
    // Carries two bodies: the edited one, and one built from the old inspect document with the
    // pinned image, free of the edits.
    commands::RecreateRequest request{pipe, name, "recreate", form->inspect, std::move(body),
                                      recreate::recreate_create_body(form->inspect, pinned, false), spec.start, true};
    outcome = co_await commands::recreate_container(std::move(on_step), std::move(request));
  }

  if (auto* done = std::get_if<commands::Recreated>(&*outcome)) {
    spawn_select(hub, done->id);
    co_return sheet->finish_recreate(generation, true, done->id, std::nullopt);
  }
  // Refers into `outcome`, which lives in the coroutine frame and so survives the wait below.
  const auto& failure = std::get<commands::RecreateFailure>(*outcome);
  // A further edit starts from the container that now bears the name.
  auto now = co_await pipes::get_json<nlohmann::json>(pipe, "/containers/" + text::percent_encode(form->name) + "/json");
  if (now) {
    // The shared form is const, so a changed copy replaces it. If the read failed, the sheet keeps
    // its earlier target.
    auto fresh = std::make_shared<EditForm>(*form);
    fresh->inspect = std::move(*now);
    sheet->refresh_target(std::move(fresh));
  }
  // An empty note is passed as no note at all.
  sheet->finish_recreate(generation, false, failure.error,
                         failure.note.empty() ? std::nullopt : std::optional<std::string>(failure.note));
}

}  // namespace pemrow::run
