#pragma once
// Containers for the tests of the model and the presenters, read from JSON summaries the way the
// engine sends them, seen at one fixed time.

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>

#include "app-windows/model/container_model.h"
#include "app-windows/model/hub_state.h"
#include "core/json/date_time.h"
#include "core/json/json.h"

namespace pemrow {

inline const std::chrono::system_clock::time_point now =
    std::chrono::system_clock::time_point(std::chrono::sys_days(std::chrono::year{2026} / 5 / 1).time_since_epoch()) +
    std::chrono::hours(12);

inline ContainerModel model(const std::string& summary_json) {
  auto summary = json::read_text<ContainerSummary>(summary_json);
  EXPECT_TRUE(summary) << summary.error().text;
  return container_from_summary(*summary);
}

// A summary with the given id, name, state and extra members.
inline ContainerModel container(const std::string& id, const std::string& name, const std::string& state, const std::string& extra = "") {
  return model(R"({"Id":")" + id + R"(","Names":["/)" + name + R"("],"Image":"img:)" + name + R"(","State":")" + state +
               "\"" + (extra.empty() ? "" : "," + extra) + "}");
}

inline std::string compose(const std::string& project, const std::string& service) {
  return R"("Labels":{"com.docker.compose.project":")" + project + R"(","com.docker.compose.service":")" + service + "\"}";
}

inline std::string ago(std::chrono::seconds s) {
  auto t = std::chrono::floor<std::chrono::seconds>(now - s);
  return "\"Pemrow\":{\"FinishedAt\":\"" + json::format_rfc3339(t) + "\",\"ExitCode\":";
}

inline ContainerMap map_of(std::initializer_list<ContainerModel> models) {
  ContainerMap map;
  for (const ContainerModel& m : models) map.insert_or_assign(m.id, m);
  return map;
}

inline ContainerStats stats(const std::string& id, std::optional<double> cpu, uint64_t memory) {
  ContainerStats s;
  s.id = id;
  s.cpu = cpu;
  s.memory = memory;
  return s;
}

}  // namespace pemrow
