/*
 * Builds the replies that commands return, one shape for success and one for failure.
 */
#include "standin/cli/cli_reply.h"

namespace pemrow::standin {

CliReply cli_success(nlohmann::json document) { return {exit_ok, std::move(document)}; }

CliReply cli_failure(int status, std::string code, std::string message, nlohmann::json extra) {
  nlohmann::json error = {{"code", std::move(code)}, {"message", std::move(message)}};
  // An extra member named code or message would replace the one set above.
  for (auto& [key, value] : extra.items()) error[key] = value;
  return {status, {{"error", std::move(error)}}};
}

}  // namespace pemrow::standin
