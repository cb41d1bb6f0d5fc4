#pragma once
// A request whose body is streamed from its source rather than held whole: the length goes up
// front, then the body piece by piece (an archive sent into a container).

#include <cstdint>
#include <functional>
#include <string>

#include "app-windows/pipes/request.h"

namespace pemrow::pipes {

// Fills `into` (given empty) with the next piece of a request body; false once the body has ended.
using BodyPull = std::function<Result<bool>(std::string& into)>;

// Sends `method target` with `content-type` and `content-length: length` up front, then the body
// pulled piece by piece, so that no more than a piece is held at a time. A body that comes out
// longer or shorter than announced fails the request. A refusal the engine sends before it has
// read the body is reported as that refusal, not as the broken write.
Task<Result<Reply>> request_with_body(std::string pipe_path, std::string method, std::string target,
                                      std::string content_type, std::uint64_t length, BodyPull pull);

}  // namespace pemrow::pipes
