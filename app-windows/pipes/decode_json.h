#pragma once
// Decoding a whole reply body as one JSON document into the type a caller asks for.

#include <nlohmann/json.hpp>
#include <string_view>

#include "core/error/error.h"

namespace pemrow::pipes {

inline constexpr int max_json_depth = 128;

// The body as one generic JSON value: the whole text must be that one value, optionally
// surrounded by white space, nested at most 128 levels deep.
Result<nlohmann::json> decode_json_value(std::string_view text);

// The decoder that get_json and post_json use for type T.
template <class T>
Result<T> decode_json(std::string_view text);

template <>
inline Result<nlohmann::json> decode_json<nlohmann::json>(std::string_view text) {
  return decode_json_value(text);
}

}  // namespace pemrow::pipes
