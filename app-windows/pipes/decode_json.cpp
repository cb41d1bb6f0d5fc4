/*
 * Parses a text into a JSON value while counting the open objects and arrays, and turns an
 * exception from the parser or from the depth limit into a failed Result.
 */
#include "app-windows/pipes/decode_json.h"

namespace pemrow::pipes {
namespace {

using nlohmann::json;

// The document builder of the JSON library, refusing nesting past the limit.
class BoundedBuilder : public nlohmann::detail::json_sax_dom_parser<json> {
 public:
  using nlohmann::detail::json_sax_dom_parser<json>::json_sax_dom_parser;

  bool start_object(std::size_t size) {
    // Checked before the node is built: level 128 passes, level 129 throws.
    if (++depth_ > max_json_depth) throw std::length_error("recursion limit exceeded");
    return json_sax_dom_parser::start_object(size);
  }
  bool end_object() {
    --depth_;
    return json_sax_dom_parser::end_object();
  }
  bool start_array(std::size_t size) {
    if (++depth_ > max_json_depth) throw std::length_error("recursion limit exceeded");
    return json_sax_dom_parser::start_array(size);
  }
  bool end_array() {
    --depth_;
    return json_sax_dom_parser::end_array();
  }

 private:
  // Shared by objects and arrays: `[{"a":[]}]` reaches 3.
  int depth_ = 0;
};

}  // namespace

Result<json> decode_json_value(std::string_view text) {
  json value;
  // With `true` the builder throws on a syntax error, so the result of sax_parse need not be
  // checked.
  BoundedBuilder builder(value, true);
  try {
    // The last `true` refuses text after the value.
    json::sax_parse(text, &builder, json::input_format_t::json, true);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return value;
}

}  // namespace pemrow::pipes
