#pragma once
// Requests whose reply is one JSON document, decoded into the record type the caller names (a
// record of the JSON record layer, or nlohmann::json for an untyped document): the whole body must
// be that one value, optionally surrounded by white space, nested at most 128 levels deep.

#include <string>

#include "app-windows/pipes/request.h"
#include "core/json/json.h"
#include "core/json/value.h"

namespace pemrow::pipes {

// Reads the whole body of an accepted reply and decodes it; `verb` names the request in the
// context of a decoding failure ("GET {target}: unexpected JSON").
template <class T>
Task<Result<T>> decode_reply(Result<Reply> reply, std::string verb, std::string target) {
  if (!reply) co_return fail(reply.error());
  auto body = co_await read_body(*reply);
  if (!body) co_return fail(body.error());
  Result<T> value = json::read_text<T>(*body);
  if (!value) co_return fail(with_context(verb + " " + target + ": unexpected JSON", value.error()));
  co_return std::move(*value);
}

template <class T>
Task<Result<T>> get_json(std::string pipe_path, std::string target) {
  auto reply = co_await request(std::move(pipe_path), "GET", target);
  co_return co_await decode_reply<T>(std::move(reply), "GET", std::move(target));
}

template <class T>
Task<Result<T>> post_json(std::string pipe_path, std::string target, nlohmann::json body) {
  auto reply = co_await request(std::move(pipe_path), "POST", target, std::move(body));
  co_return co_await decode_reply<T>(std::move(reply), "POST", std::move(target));
}

}  // namespace pemrow::pipes
