#pragma once
// Relays a streamed reply of JSON lines (container statistics) from the engine to the client,
// letting a change rewrite each line on its way, as it arrives. The reply goes out chunked,
// whatever framing the engine used, since a rewritten line may change the body's length.

#include <functional>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>
#include <nlohmann/json.hpp>

#include "standin/supervisor/http_head.h"

namespace pemrow::standin {

// The engine's reply head, to be followed by a chunked body that ends the connection.
std::string chunked_reply_head(const boost::beast::http::response_header<>& header);

// One chunk of a chunked body.
std::string body_chunk(std::string_view bytes);

// The request has been sent on `engine`; returns when the reply has ended or either side has
// gone. A line that is not JSON passes unchanged.
boost::asio::awaitable<void> relay_json_lines(Stream& engine, Stream& client,
                                              const std::function<void(nlohmann::json&)>& change);

}  // namespace pemrow::standin
