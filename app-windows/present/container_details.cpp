/*
 * Turns a container model, with its optional inspect document and live readings, into the view
 * models of the inspector. The functions here only read their arguments and build new values; the
 * current time is passed in, so the same input and catalogue give the same text. Missing data does
 * not fail: a card keeps a dash or a fallback text, and its optional members stay unset. The
 * header, the cards and the statistics are built independently, while the cards draw on the mount
 * rows and the Compose command composed here.
 */
#include "app-windows/present/container_details.h"

#include "app-windows/i18n/catalogue.h"
#include "app-windows/i18n/format.h"
#include "app-windows/present/containers_list.h"
#include "app-windows/present/size_text.h"
#include "app-windows/present/containers_menu_items.h"
#include "core/json/member.h"

namespace pemrow {

namespace {

// Gives no value for a null pointer, a negative number, a fraction or a non-number, so callers can
// treat a missing member and an unusable one alike. Unsigned values are taken first because a
// count above the signed range could not be read as int64_t.
std::optional<uint64_t> non_negative_integer(const nlohmann::json* v) {
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  if (v->is_number_integer() && v->get<int64_t>() >= 0) return static_cast<uint64_t>(v->get<int64_t>());
  return std::nullopt;
}

SysTime as_sys(const UtcTime& t) { return std::chrono::time_point_cast<SysTime::duration>(t); }

std::string timestamp(SysTime t, SysTime now) {
  using std::chrono::floor;
  using std::chrono::seconds;
  return i18n::format_timestamp(floor<seconds>(t), floor<seconds>(now));
}

// Drops a "sha256:" prefix, shortens what is left and puts the prefix back, so an id that came
// without one gains it: "abcde" becomes "sha256:abcde".
std::string short_image_id(const std::string& image_id) {
  std::string_view d = image_id;
  if (image_id.size() > 6 && d.starts_with("sha256:")) d.remove_prefix(7);
  // The first 12 characters, counted as UTF-8 characters rather than bytes.
  size_t chars = 0, cut = 0;
  // Each turn takes one whole character, so cut ends on a character boundary and substr cannot
  // split a multi-byte sequence.
  while (cut < d.size() && chars < 12) {
    // Steps over the lead byte; the loop below then takes the continuation bytes, which have the
    // bit form 10xxxxxx.
    cut += 1;
    while (cut < d.size() && (static_cast<unsigned char>(d[cut]) & 0xC0) == 0x80) cut += 1;
    chars += 1;
  }
  // The ellipsis appears only when something was cut: 64 hex digits give 12 and an ellipsis, while
  // exactly 12 are shown as they are.
  if (cut < d.size()) return "sha256:" + std::string(d.substr(0, cut)) + "\u2026";
  return "sha256:" + std::string(d);
}

InspectorCardVM card(CardKind kind, std::string label, std::string value) {
  InspectorCardVM c;
  c.kind = kind;
  c.label = std::move(label);
  c.value = std::move(value);
  return c;
}

// True when the text can stand in a POSIX shell command without quotes. Empty text is refused
// because an unquoted empty argument would vanish from the command; shell_quote turns it into ''.
// The ranges are spelled out so that the locale has no influence.
bool plain_shell_word(std::string_view text) {
  if (text.empty()) return false;
  for (char ch : text) {
    bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' ||
              ch == '_' || ch == '-';
    if (!ok) return false;
  }
  return true;
}

// Within single quotes a POSIX shell expands nothing, so the quote character itself is the one
// that needs care.
std::string shell_quote(std::string_view text) {
  if (plain_shell_word(text)) return std::string(text);
  std::string out = "'";
  for (char ch : text) {
    if (ch == '\'') {
      // Closes the quoted part, adds an escaped quote and opens a new part: a'b becomes 'a'\''b'.
      out += "'\\''";
    } else {
      out += ch;
    }
  }
  out += '\'';
  return out;
}

}  // namespace

std::string compose_up_command(std::string_view project, std::string_view service) {
  return "docker compose -p " + shell_quote(project) + " up -d " + shell_quote(service);
}

InspectorHeaderVM present_inspector_header(const ContainerModel& m) {
  InspectorHeaderVM h;
  h.title = container_title(m);
  h.subtitle = m.service ? m.name : m.image;
  h.dot = state_role(m.state);
  h.state = state_text(m.state);
  // A link is offered only while the container is live and web_url finds an address for it.
  if (is_live(m.state)) {
    if (auto url = web_url(m)) h.open.push_back(*url);
  }
  // One flag decides both buttons: the first is either stop or start, and kill stays in second
  // place but is disabled when there is nothing to stop. The tests rely on these positions.
  bool active = is_stoppable(m.state);
  h.buttons.push_back(active ? ActionButtonVM{i18n::translate("common.stop"), "container.stop", true}
                             : ActionButtonVM{i18n::translate("common.start"), "container.start", true});
  h.buttons.push_back(ActionButtonVM{i18n::translate("overview.overviewPresenter.kill"), "container.kill", active});
  return h;
}

// Gives one "destination → source" line per mount, in the order received. Unknown parts appear as
// "?" rather than dropping the row, so the number of lines equals the number of mounts, which the
// mounts card uses as its count.
std::vector<std::string> present_mount_rows(const std::vector<Mount>& mounts, const std::optional<std::string>& working_folder) {
  std::vector<std::string> rows;
  for (const Mount& mount : mounts) {
    std::string source;
    if (mount.type == "tmpfs") {
      source = "tmpfs";
    } else if (mount.type == "volume") {
      // The volume's name is preferred to its source path; the bare word "volume" remains when
      // neither is known.
      source = mount.name ? *mount.name : mount.source ? *mount.source : "volume";
    } else {
      std::string p = mount.source.value_or("?");
      const std::string* w = working_folder ? &*working_folder : nullptr;
      // The character after the folder must be a separator, otherwise /home/ann/shop would also
      // claim /home/ann/shop-old. With that folder, /home/ann/shop/data becomes ./data. The size
      // test comes first so that p[w->size()] is a character of the path; a mount of the folder
      // itself is therefore not shortened.
      if (w && p.size() > w->size() && p.starts_with(*w) && (p[w->size()] == '/' || p[w->size()] == '\\')) {
        source = "." + p.substr(w->size());
      } else {
        source = i18n::display_path(p);
      }
    }
    std::string row = mount.destination.value_or("?") + " \u2192 " + source;
    // Only an explicit false adds the suffix; a mount that does not state rw gets none.
    if (mount.rw == false) row += " (ro)";
    rows.push_back(std::move(row));
  }
  return rows;
}

// Builds the cards in the order of CardKind, because the tests look a card up by using its kind as
// an index; a card is pushed even when it has nothing to show. Both inspect and stats may be null.
std::vector<InspectorCardVM> present_inspector_cards(const ContainerModel& m, const nlohmann::json* inspect,
                                                     const ContainerStats* stats, uint64_t samples, SysTime now) {
  std::vector<InspectorCardVM> cards;
  const std::string title = container_title(m);
  const std::string state = state_text(m.state);
  const StateRole role = state_role(m.state);
  const bool live = is_live(m.state);

  InspectorCardVM identity = card(CardKind::identity, title, state);
  identity.detail = m.description;
  identity.role = role;
  identity.subtitle = m.service ? m.name : m.image;
  cards.push_back(std::move(identity));

  InspectorCardVM status = card(CardKind::status, i18n::translate("overview.overviewPresenter.status"), state);
  status.role = role;
  // The order of the cases matters: a live container may still carry the finish time of an earlier
  // run, which must not be shown as its status. A live one without a start time gets no detail.
  if (live) {
    if (m.started) status.detail = i18n::translate_with_args("overview.overviewPresenter.up", {i18n::format_duration(seconds_since(*m.started, now))});
  } else if (m.state == ContainerState::created) {
    status.detail = i18n::translate("overview.overviewPresenter.neverStarted");
  } else if (m.finished) {
    // A zero exit code adds nothing to the text; 137 adds " (137)", with its leading space
    // included in the argument.
    std::string code = m.exit_code != 0 ? " (" + std::to_string(m.exit_code) + ")" : "";
    status.detail = i18n::translate_with_args("overview.overviewPresenter.exited", {code, i18n::format_ago(seconds_since(*m.finished, now))});
  }
  cards.push_back(std::move(status));

  InspectorCardVM health = card(CardKind::health, i18n::translate("overview.overviewPresenter.health"), "\u2014");
  // Health is reported only for a live container; for others the card keeps its dash, even if the
  // model still holds a health value.
  if (live) {
    HealthStatus h = m.health.value_or(HealthStatus::unknown);
    if (h == HealthStatus::unknown) {
      health.value = i18n::translate("overview.overviewPresenter.noHealthcheck");
    } else {
      if (h == HealthStatus::healthy) {
        health.value = i18n::translate("common.healthy");
        health.role = StateRole::running;
      } else if (h == HealthStatus::unhealthy) {
        health.value = i18n::translate("common.unhealthy");
        health.role = StateRole::unhealthy;
      } else {
        health.value = i18n::translate("overview.overviewPresenter.starting");
        health.role = StateRole::partial;
      }
      // The streak comes from the inspect document, while the status comes from the model. Without
      // a document or a usable number the card simply has no detail.
      if (auto f = non_negative_integer(json::member(inspect, {"State", "Health", "FailingStreak"}))) {
        if (*f > 0) {
          health.detail = i18n::translate_with_args("health.failedChecks", {static_cast<int64_t>(*f)});
        } else {
          health.detail = i18n::translate(h == HealthStatus::starting ? "overview.overviewPresenter.waitingForTheFirstCheck"
                                                                : "overview.overviewPresenter.allChecksPassing");
        }
      }
    }
  }
  cards.push_back(std::move(health));

  InspectorCardVM image = card(CardKind::image, i18n::translate("overview.overviewPresenter.image"), m.image);
  // The short form is for reading; copying uses the complete id.
  image.detail = short_image_id(m.image_id);
  image.copy = m.image_id;
  image.full_id = m.image_id;
  cards.push_back(std::move(image));

  InspectorCardVM origin = card(CardKind::origin, i18n::translate("overview.overviewPresenter.origin"), "");
  if (!m.project) {
    origin.value = i18n::translate("overview.overviewPresenter.standalone");
    using namespace std::chrono;
    // Seconds beyond the clock's range (about ±292 years) fall back to now.
    constexpr int64_t limit = 9'000'000'000LL;
    // With ticks of a nanosecond, 9,000,000,000 seconds are 9.0e18 ticks, just under the 9.22e18
    // that a signed 64-bit count can hold. The check has to come before the conversion, which
    // would overflow otherwise.
    SysTime created = (m.created > limit || m.created < -limit) ? now : SysTime(seconds(m.created));
    origin.detail = i18n::translate_with_args("overview.overviewPresenter.created", {timestamp(created, now)});
  } else {
    origin.value = m.compose_file ? *m.compose_file : i18n::translate_with_args("overview.overviewPresenter.compose", {*m.project});
    if (m.working_folder) {
      // The detail is the path prepared for display; folder keeps the unmodified path beside it.
      origin.detail = i18n::display_path(*m.working_folder);
      origin.folder = *m.working_folder;
    }
  }
  cards.push_back(std::move(origin));

  InspectorCardVM ports = card(CardKind::ports, i18n::translate("common.ports"), "");
  // Tested before the list of ports, so a container that is not live gets this text whatever ports
  // its model holds.
  if (!live) {
    ports.value = i18n::translate("overview.overviewPresenter.noPublishedPortsWhileStopped");
  } else if (m.ports.empty()) {
    ports.value = i18n::translate("overview.overviewPresenter.noPublishedPorts");
  } else {
    size_t k = m.ports.size();
    std::vector<PortChipVM> chips;
    std::string value;
    // At most three ports become chips. Five ports give three chips, more = 2 and a detail that
    // counts 2. The value joins the port texts of those same chips, so the two cannot disagree.
    for (size_t i = 0; i < std::min<size_t>(k, 3); ++i) {
      chips.push_back(port_chip(m.ports[i]));
      if (i) value += ", ";
      value += chips.back().port;
    }
    ports.value = value;
    ports.chips = std::move(chips);
    ports.more = k > 3 ? k - 3 : 0;
    if (k > 3) ports.detail = i18n::translate_with_args("overview.overviewPresenter.more", {std::to_string(k - 3)});
    // ports.front() needs a non-empty list, which the branch above has ensured.
    ports.copy = "localhost:" + std::to_string(m.ports.front().public_port);
  }
  cards.push_back(std::move(ports));

  InspectorCardVM usage = card(CardKind::usage, i18n::translate("overview.overviewPresenter.resourceUsage"), "");
  // Set outside the check of stats, so the sample count is passed on even when there is no current
  // reading.
  usage.samples = samples;
  if (stats) {
    // A reading may exist without a CPU figure; then the percentage is a dash while memory is
    // still shown.
    std::string c = stats->cpu ? i18n::translate_with_args("units.cpuPercent", {*stats->cpu}) : "\u2014%";
    usage.value = i18n::translate_with_args("metrics.cpu", {c});
    std::string detail = size_text(stats->memory);
    // A limit of zero counts as no limit and is left out.
    if (stats->memory_limit > 0) detail += " / " + size_text(stats->memory_limit);
    usage.detail = detail;
  } else {
    usage.value = i18n::translate_with_args("metrics.cpu", {std::string("\u2014%")});
    usage.detail = "\u2014";
  }
  cards.push_back(std::move(usage));

  InspectorCardVM mounts = card(CardKind::mounts, i18n::translate("overview.overviewPresenter.volumeMounts"), "");
  std::vector<std::string> mount_lines = present_mount_rows(m.mounts, m.working_folder);
  // The value and the count are taken from mount_lines before it is moved into the card below;
  // after the move its contents can no longer be relied on.
  mounts.value = mount_lines.empty() ? i18n::translate("overview.overviewPresenter.noMounts") : mount_lines.front();
  if (mount_lines.size() >= 2) mounts.detail = i18n::translate_with_args("count.mount", {static_cast<int64_t>(mount_lines.size())});
  mounts.lines = std::move(mount_lines);
  cards.push_back(std::move(mounts));

  InspectorCardVM env = card(CardKind::environment, i18n::translate("overview.environment.title"), "\u2014");
  std::vector<std::string> env_lines;
  const nlohmann::json* list = json::member(inspect, {"Config", "Env"});
  // Without an array the card keeps its dash, meaning not known; an empty array gets the text for
  // no variables instead.
  if (list && list->is_array()) {
    for (const nlohmann::json& item : *list) {
      if (!item.is_string()) continue;
      const std::string& text = item.get_ref<const std::string&>();
      size_t eq = text.find('=');
      // The value of a variable is replaced by a fixed run of eight bullets, so not even its
      // length shows. The first "=" is the border: A=b=c becomes A= and the bullets. An entry
      // without "=" has no value to hide and is listed whole.
      env_lines.push_back(eq == std::string::npos ? text : text.substr(0, eq) + "=\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
    }
    env.value = env_lines.empty() ? i18n::translate("overview.environment.noVariables") : env_lines.front();
  }
  env.lines = std::move(env_lines);
  // Recreating is offered for containers without a Compose project; those in a project get a note
  // naming the Compose file and a command to copy.
  env.recreate = !m.project.has_value();
  if (m.project) {
    std::string file = m.compose_file ? *m.compose_file : i18n::translate("overview.environment.itsComposeFile");
    env.note = i18n::translate_with_args("overview.environment.composeNote", {title, file});
    env.command = compose_up_command(*m.project, title);
  }
  cards.push_back(std::move(env));

  InspectorCardVM uptime = card(CardKind::uptime, i18n::translate("overview.overviewPresenter.uptime"), "\u2014");
  if (live && m.started) {
    uptime.value = i18n::format_duration(seconds_since(*m.started, now));
    uptime.detail = i18n::translate_with_args("overview.overviewPresenter.started", {timestamp(as_sys(*m.started), now)});
  } else if (m.finished) {
    uptime.value = i18n::translate("common.stopped");
    uptime.detail = i18n::translate_with_args("overview.overviewPresenter.exited2", {timestamp(as_sys(*m.finished), now)});
  }
  cards.push_back(std::move(uptime));

  InspectorCardVM restart = card(CardKind::restart, i18n::translate("overview.overviewPresenter.restartPolicy"), "\u2014");
  // A negative count is raised to 0 before the cast, which would otherwise turn -1 into a huge
  // unsigned number.
  restart.detail = i18n::count_text(static_cast<uint64_t>(std::max<int64_t>(m.restart_count, 0)), "restart");
  // Without a document the policy is unknown and the dash stays. With one, a missing or empty name
  // reads the same as "no", so {} gives the text for never.
  if (inspect) {
    const nlohmann::json* name = json::member(inspect, {"HostConfig", "RestartPolicy", "Name"});
    std::string policy = name && name->is_string() ? name->get<std::string>() : "";
    if (policy.empty() || policy == "no") {
      restart.value = i18n::translate("overview.overviewPresenter.never");
    } else if (policy == "on-failure") {
      const nlohmann::json* retries = json::member(inspect, {"HostConfig", "RestartPolicy", "MaximumRetryCount"});
      auto n = non_negative_integer(retries);
      // The retry limit is appended only when it is positive: 3 gives "on-failure:3", while 0 or a
      // missing number gives plain "on-failure".
      restart.value = n && *n > 0 ? "on-failure:" + std::to_string(*n) : "on-failure";
    } else {
      restart.value = policy;
    }
  }
  cards.push_back(std::move(restart));
  return cards;
}

// Each chart pairs the text of the latest reading with the view of its history, so a chart can
// still show past samples when the current text is a dash. The tests address the charts by
// position: CPU, memory, network, block.
StatsVM present_inspector_stats(const ContainerModel& m, const StatsHistory& history) {
  StatsVM vm;
  vm.running = is_live(m.state);
  const std::optional<ContainerStats>& latest = history.latest;

  ChartVM cpu{ChartKind::cpu, i18n::translate("common.cpu"),
              latest && latest->cpu ? i18n::translate_with_args("units.cpuPercent", {*latest->cpu}) : "\u2014%",
              i18n::translate("stats.statsTab.ofOneCore"), history.cpu.view()};
  ChartVM memory{ChartKind::memory, i18n::translate("common.memory"), latest ? size_text(latest->memory) : "\u2014", std::nullopt,
                 history.memory.view()};
  if (latest && latest->memory_limit > 0) memory.detail = i18n::translate_with_args("stats.statsTab.of", {size_text(latest->memory_limit)});
  ChartVM network{ChartKind::network, i18n::translate("stats.statsTab.network"), i18n::format_rate(std::nullopt), std::nullopt,
                  history.network.view()};
  // The headline is the sum of both directions, so both must be known; with 4096 received and 2048
  // sent it is the rate for 6144. If one is missing, the chart keeps its dash and has no detail.
  if (latest && latest->net_rx_rate && latest->net_tx_rate) {
    network.text = i18n::format_rate(*latest->net_rx_rate + *latest->net_tx_rate);
    network.detail = "\u2193 " + i18n::format_rate(*latest->net_rx_rate) + "  \u2191 " + i18n::format_rate(*latest->net_tx_rate);
  }
  ChartVM block{ChartKind::block, i18n::translate("stats.statsTab.blockIO"), "\u2014", std::nullopt, history.block.view()};
  // The same rule holds for reads and writes: no total from half of the data.
  if (latest && latest->block_read_rate && latest->block_write_rate) {
    block.text = i18n::format_rate(*latest->block_read_rate + *latest->block_write_rate);
    block.detail = i18n::translate_with_args("stats.statsTab.readWrite",
                                       {i18n::format_rate(*latest->block_read_rate), i18n::format_rate(*latest->block_write_rate)});
  }
  vm.charts = {std::move(cpu), std::move(memory), std::move(network), std::move(block)};
  return vm;
}

}  // namespace pemrow
