/*
 * Pins down which replies the record descriptions accept and the exact message for each refusal.
 * Every case runs a JSON text through the reader and compares a one-line outcome, so a change to a
 * member's order, or to whether it is required, shows up as a changed message. Records may come as
 * objects or as arrays; in an array the position decides, following the order in `describe`.
 */
#include "app-windows/mcp/records/mcp_records.h"

#include <gtest/gtest.h>

namespace pemrow {
namespace {

template <class T>
std::string outcome(std::string_view text) {
  auto r = json::read_text<T>(text);
  if (r) return "ok";
  // Cuts off the position in the text, so the cases compare only the reason. If the message has no
  // position, `rfind` finds nothing and the whole text is kept.
  return r.error().text.substr(0, r.error().text.rfind(" at line "));
}

TEST(McpRecords, RepliesAndTheirItems) {
  // A missing `clients` and a null one are told apart. In array form an agent needs all seven
  // items, because the required `default_level` comes last: five items fail even though some
  // members have defaults.
  const std::pair<const char*, const char*> clients[] = {
      {R"({"prompt":"p","snippet":"s","clients":[]})", "ok"},
      {R"({"prompt":"p","snippet":"s"})", "missing field `clients`"},
      {R"({"prompt":"p","snippet":"s","clients":null})", "invalid type: null, expected a sequence"},
      {R"(["p","s",[]])", "ok"},
      {R"(["p","s"])", "invalid length 2, expected struct Clients with 3 elements"},
      {R"({"prompt":"p","snippet":"s","clients":[{"id":"a","level":"read","default_level":"read","calls":3}]})", "ok"},
      {R"({"prompt":"p","snippet":"s","clients":[["a","n","v","t",1]]})", "invalid length 5, expected struct Agent with 7 elements"},
      {R"({"prompt":"p","snippet":"s","clients":[{"id":"a","level":"read"}]})", "missing field `default_level`"},
      {R"({"prompt":"p","snippet":"s","clients":[{"id":"a","name":null,"level":"x","default_level":"y"}]})",
       "invalid type: null, expected a string"},
      // Members a record does not know are skipped, whatever they hold; one given twice is refused.
      {R"({"prompt":"p","snippet":"s","future":{"x":[1,null]},"clients":[{"id":"a","level":"read","default_level":"read","scopes":["x"]}]})", "ok"},
      {R"({"prompt":"p","snippet":"s","clients":[{"id":"a","id":"b","level":"read","default_level":"read"}]})", "duplicate field `id`"},
      {R"({"prompt":"p","snippet":"s","clients":[["a","n","v","t",1,"read","read"]]})", "ok"},
      {R"({"prompt":"p","snippet":"s","clients":[["a","n","v","t",1,"read","read","extra"]]})", "trailing characters"},
  };
  for (auto [text, expected] : clients) EXPECT_EQ(outcome<Clients>(text), expected) << text;
  // An activity row needs only six items, as `ms` and `error` after `ok` have defaults, yet the
  // message for five still names all 8 members. One bad item after two good ones fails the whole
  // reply.
  const std::pair<const char*, const char*> activity[] = {
      {R"({"activity":[]})", "ok"},
      {"[]", "invalid length 0, expected struct ActivityList with 1 element"},
      {R"({"activity":[["t","c",null,"tool","s",true]]})", "ok"},
      {R"({"activity":[["t","c",null,"tool","s"]]})", "invalid length 5, expected struct Activity with 8 elements"},
      {R"({"activity":[["t","c",null,"tool","s",true],["t","c",null,"tool","s",true],{"time":"t"}]})",
       "missing field `client`"},
      {R"({"activity":[["t","c",null,"tool","s",true,5,null]]})", "ok"},
      {R"({"activity":[["t","c",null,"tool","s",true,5,null,"x"]]})", "trailing characters"},
      {R"({"activity":[{"time":"t","client":"c","tool":"x","ok":"yes"}]})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"activity":[{"time":"t","client":"c","tool":"x","ok":true,"ms":-5}]})", "invalid value: integer `-5`, expected u64"},
  };
  for (auto [text, expected] : activity) EXPECT_EQ(outcome<ActivityList>(text), expected) << text;
  // The six-item row again, this time for the values that the omitted members take.
  auto a = json::read_text<ActivityList>(R"({"activity":[["t","c",null,"tool","s",true]]})");
  EXPECT_EQ(a->activity[0].ms, 0u);
  EXPECT_FALSE(a->activity[0].error);
}

}  // namespace
}  // namespace pemrow
