// The record conventions as one table of cases: each reads a JSON text (or the value parsed from
// it) into a small record and expects the record or the exact failure text.

#include "core/json/json.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/json/value.h"

namespace pemrow::json {
namespace {

// A reader turns a name's index in the table into the variant with a cast, so the names must stand
// in declaration order: "exposed" is index 1 and gives Pair::exposed. Two names make the failure
// text join them with "or".
enum class Pair { all, exposed };
constexpr auto describe(Tag<Pair>) { return enumeration<Pair>("all", "exposed"); }

// One variant, for the failure text with a single alternative and no "or" or "one of".
enum class Single { only };
constexpr auto describe(Tag<Single>) { return enumeration<Single>("only"); }

// Five variants, enough for the "expected one of" form, which lists the names in table order.
enum class Sort { name, status, created, cpu, memory };
constexpr auto describe(Tag<Sort>) { return enumeration<Sort>("name", "status", "created", "cpu", "memory"); }

// The fallback is itself named in the table, so a value read from unrecognised text can be written
// again, as "unknown". Matching is by exact bytes: "Up" is not "up" and falls back too.
enum class Loose { up, down, unknown };
constexpr auto describe(Tag<Loose>) { return lenient_enumeration<Loose>(Loose::unknown, "up", "down", "unknown"); }

struct Inner {
  // Starts at 7 rather than 0, so that "n":7 in an outcome shows the initialiser was kept and the
  // member not zeroed.
  std::int64_t n = 7;
};
constexpr auto describe(Tag<Inner>) { return record<Inner>("Inner", defaulted("n", &Inner::n)); }

// Three members, one of each class, in that order.
struct Three {
  std::string req;
  std::optional<std::string> opt;
  // Not empty for the same reason: a "d" in the outcome can come from this initialiser, while a
  // cleared string would show as "".
  std::string def = "d";
};
constexpr auto describe(Tag<Three>) {
  return record<Three>("Three", required("req", &Three::req), optional("opt", &Three::opt),
                       defaulted("def", &Three::def));
}

// Two members whose third is defaulted: a two-element array is enough.
struct Two {
  std::string a;
  std::uint16_t b = 0;
  std::optional<std::uint16_t> c;
};
// Here c is a std::optional declared with defaulted, not optional. Both accept a missing member in
// the object form, but at the end of an array just the defaulted class may be left out: ["a",1]
// stops at index 2 and passes, while an optional c would fail there with invalid length 2.
constexpr auto describe(Tag<Two>) {
  return record<Two>("Two", required("a", &Two::a), required("b", &Two::b), defaulted("c", &Two::c));
}

// A single member, so that the length failure has to use the singular "1 element".
struct One {
  bool flag = false;
};
constexpr auto describe(Tag<One>) { return record<One>("One", required("flag", &One::flag)); }

// Holds the member kinds side by side, with no required member among them, so a row can name just
// the member it is about and the rest appear in the outcome with their initial values. Changing an
// initialiser here changes the expected text of many rows.
struct Kinds {
  std::string s;
  bool b = false;
  std::uint16_t u16 = 0;
  std::int64_t i64 = 0;
  std::uint64_t u64 = 0;
  std::uint32_t u32 = 0;
  double r = 0;
  std::optional<double> maybe;
  std::vector<std::string> list;
  std::map<std::string, std::string> labels;
  Inner inner;
  Pair pair = Pair::all;
  Sort sort = Sort::name;
  Single single = Single::only;
  // Neither the first variant nor the fallback, so "unknown" in an outcome must come from the
  // lenient read, and "down" from a member left untouched.
  Loose loose = Loose::down;
  std::optional<DateTime> when;
};
// The order of this table is the order write_compact uses, and so the order in the expected texts
// below; it is also the position order of the array form. A new member belongs in those texts as
// well.
constexpr auto describe(Tag<Kinds>) {
  return record<Kinds>("Kinds", defaulted("s", &Kinds::s), defaulted("b", &Kinds::b),
                       defaulted("u16", &Kinds::u16), defaulted("i64", &Kinds::i64),
                       defaulted("u64", &Kinds::u64), defaulted("u32", &Kinds::u32),
                       defaulted("r", &Kinds::r), defaulted("maybe", &Kinds::maybe),
                       defaulted("list", &Kinds::list), defaulted("labels", &Kinds::labels),
                       defaulted("inner", &Kinds::inner), defaulted("pair", &Kinds::pair),
                       defaulted("sort", &Kinds::sort), defaulted("single", &Kinds::single),
                       defaulted("loose", &Kinds::loose), defaulted("when", &Kinds::when));
}

// Reduces a read to one comparable string: "ok " and the record written again, or the failure text
// with its position. Writing the record back means a row checks the members the input did not
// mention too.
template <class T>
std::string text_outcome(std::string_view text) {
  auto r = read_text<T>(text);
  return r ? "ok " + write_compact(*r) : r.error().text;
}

// Goes through an untyped document first. The "parse: " prefix keeps text the parser refused apart
// from a value that parsed but does not fit T.
template <class T>
std::string value_outcome(std::string_view text) {
  auto parsed = parse(text);
  if (!parsed) return "parse: " + parsed.error().text;
  auto r = read_value<T>(*parsed);
  return r ? "ok " + write_compact(*r) : r.error().text;
}

}  // namespace

// Drops the position that every failure read from text carries, after checking it is there.
std::string without_position(const std::string& outcome) {
  // Successes leave before the search, since a record's own text could contain " at line ".
  if (outcome.starts_with("ok ")) return outcome;
  auto at = outcome.rfind(" at line ");
  // A failure without a position comes back marked, so it cannot equal an expected text and the
  // row fails visibly.
  if (at == std::string::npos || outcome.find(" column ", at) == std::string::npos) return "NO POSITION: " + outcome;
  return outcome.substr(0, at);
}

// One row of the table. The record type is hidden behind two plain function pointers, which lets
// rows for different records share one array.
struct Case {
  const char* input;
  std::string (*text)(std::string_view);
  std::string (*value)(std::string_view);
  const char* from_text;   // the outcome from text, less its position
  const char* from_value;  // the outcome from the parsed value; nullptr: as from text
};

// T must be given by the caller, as no argument mentions it. Leave out from_value when both ways
// of reading agree.
template <class T>
constexpr Case row(const char* input, const char* from_text, const char* from_value = nullptr) {
  return {input, &text_outcome<T>, &value_outcome<T>, from_text, from_value};
}

// Two rows worked through: ["r"] ends at index 1, where opt is not defaulted, so the length fails;
// ["r",null] ends at index 2, where def is, so it passes. In {"u16":"x","b":1} text meets u16
// first, while the parsed value meets b first because 'b' sorts before 'u'.
const Case cases[] = {
    // Defaults from {} and [], the first missing required member in declaration order.
    row<Kinds>("{}", R"(ok {"s":"","b":false,"u16":0,"i64":0,"u64":0,"u32":0,"r":0.0,"maybe":null,"list":[],"labels":{},"inner":{"n":7},"pair":"all","sort":"name","single":"only","loose":"down","when":null})"),
    row<Kinds>("[]", R"(ok {"s":"","b":false,"u16":0,"i64":0,"u64":0,"u32":0,"r":0.0,"maybe":null,"list":[],"labels":{},"inner":{"n":7},"pair":"all","sort":"name","single":"only","loose":"down","when":null})"),
    row<Three>("{}", "missing field `req`"),
    row<Two>(R"({"z":1})", "missing field `a`"),
    row<Two>(R"({"b":1})", "missing field `a`"),
    row<Three>(R"({"req":"x","opt":null})", R"(ok {"req":"x","opt":null,"def":"d"})"),
    // Unknown members of any kind are skipped.
    row<Three>(R"({"x":{"y":[1,{"z":null}]},"req":"r","w":null,"v":[],"u":-1.5e3})", R"(ok {"req":"r","opt":null,"def":"d"})"),
    // A repeated member: refused from text, the last one from a value.
    row<Three>(R"({"req":"a","req":"b"})", "duplicate field `req`", R"(ok {"req":"b","opt":null,"def":"d"})"),
    // Two faulty members: document order from text, byte order of names from a value.
    row<Kinds>(R"({"u16":"x","b":1})", R"(invalid type: string "x", expected u16)", "invalid type: integer `1`, expected a boolean"),
    // The array form: short, long, defaulted tails.
    row<Three>(R"(["r"])", "invalid length 1, expected struct Three with 3 elements"),
    row<Three>(R"(["r",null])", R"(ok {"req":"r","opt":null,"def":"d"})"),
    row<Three>(R"(["r","o","d2","extra"])", "trailing characters", "invalid length 4, expected fewer elements in array"),
    row<Two>(R"(["a",1])", R"(ok {"a":"a","b":1,"c":null})"),
    row<Two>(R"(["a"])", "invalid length 1, expected struct Two with 3 elements"),
    row<One>("[]", "invalid length 0, expected struct One with 1 element"),
    row<Three>("[]", "invalid length 0, expected struct Three with 3 elements"),
    // null: absent for optional kinds, a wrong kind otherwise.
    row<Three>(R"({"req":"r","def":null})", "invalid type: null, expected a string"),
    row<Three>(R"({"req":null})", "invalid type: null, expected a string"),
    row<Kinds>(R"({"maybe":null})", R"(ok {"s":"","b":false,"u16":0,"i64":0,"u64":0,"u32":0,"r":0.0,"maybe":null,"list":[],"labels":{},"inner":{"n":7},"pair":"all","sort":"name","single":"only","loose":"down","when":null})"),
    row<Kinds>(R"({"list":null})", "invalid type: null, expected a sequence"),
    row<Kinds>(R"({"labels":null})", "invalid type: null, expected a map"),
    row<Kinds>(R"({"inner":null})", "invalid type: null, expected struct Inner"),
    row<Kinds>(R"({"inner":"x"})", R"(invalid type: string "x", expected struct Inner)"),
    row<Kinds>(R"({"inner":[]})", R"(ok {"s":"","b":false,"u16":0,"i64":0,"u64":0,"u32":0,"r":0.0,"maybe":null,"list":[],"labels":{},"inner":{"n":7},"pair":"all","sort":"name","single":"only","loose":"down","when":null})"),
    // Integers: range, sign, fractions.
    row<Kinds>(R"({"u16":70000})", "invalid value: integer `70000`, expected u16"),
    row<Kinds>(R"({"u16":-1})", "invalid value: integer `-1`, expected u16"),
    row<Kinds>(R"({"u16":80.5})", "invalid type: floating point `80.5`, expected u16"),
    row<Kinds>(R"({"u32":2.0})", "invalid type: floating point `2.0`, expected u32"),
    row<Kinds>(R"({"u32":4294967296})", "invalid value: integer `4294967296`, expected u32"),
    row<Kinds>(R"({"i64":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"),
    row<Kinds>(R"({"u64":-1})", "invalid value: integer `-1`, expected u64"),
    row<Kinds>(R"({"u64":1e3})", "invalid type: floating point `1000.0`, expected u64"),
    row<Kinds>(R"({"u64":true})", "invalid type: boolean `true`, expected u64"),
    row<Kinds>(R"({"s":[1]})", "invalid type: sequence, expected a string"),
    row<Kinds>(R"({"list":{}})", "invalid type: map, expected a sequence"),
    // A list fails with its first bad element; a map keeps the last of a repeated key.
    row<Kinds>(R"({"list":["a",1,"c"]})", "invalid type: integer `1`, expected a string"),
    row<Kinds>(R"({"labels":{"k":"1","k":"2"}})", R"(ok {"s":"","b":false,"u16":0,"i64":0,"u64":0,"u32":0,"r":0.0,"maybe":null,"list":[],"labels":{"k":"2"},"inner":{"n":7},"pair":"all","sort":"name","single":"only","loose":"down","when":null})"),
    row<Kinds>(R"({"labels":{"k":1}})", "invalid type: integer `1`, expected a string"),
    row<Kinds>(R"({"labels":[]})", "invalid type: sequence, expected a map"),
    // Enumerations: a string, a one-member object with null, and the three shapes of alternatives.
    row<Kinds>(R"({"pair":"other"})", "unknown variant `other`, expected `all` or `exposed`"),
    row<Kinds>(R"({"single":"x"})", "unknown variant `x`, expected `only`"),
    row<Kinds>(R"({"sort":"Name"})", "unknown variant `Name`, expected one of `name`, `status`, `created`, `cpu`, `memory`"),
    row<Kinds>(R"({"sort":{"cpu":null},"pair":{"exposed":null}})", R"(ok {"s":"","b":false,"u16":0,"i64":0,"u64":0,"u32":0,"r":0.0,"maybe":null,"list":[],"labels":{},"inner":{"n":7},"pair":"exposed","sort":"cpu","single":"only","loose":"down","when":null})"),
    row<Kinds>(R"({"sort":{"cpu":1}})", "invalid type: integer `1`, expected unit variant"),
    row<Kinds>(R"({"sort":{}})", "invalid value: map, expected map with a single key"),
    row<Kinds>(R"({"sort":{"cpu":null,"name":null}})", "invalid value: map, expected map with a single key"),
    row<Kinds>(R"({"sort":1})", "expected value", "invalid type: integer `1`, expected string or map"),
    row<Kinds>(R"({"sort":null})", "expected value", "invalid type: null, expected string or map"),
    row<Kinds>(R"({"loose":"sideways"})", R"(ok {"s":"","b":false,"u16":0,"i64":0,"u64":0,"u32":0,"r":0.0,"maybe":null,"list":[],"labels":{},"inner":{"n":7},"pair":"all","sort":"name","single":"only","loose":"unknown","when":null})"),
    row<Kinds>(R"({"loose":{"Up":null}})", R"(ok {"s":"","b":false,"u16":0,"i64":0,"u64":0,"u32":0,"r":0.0,"maybe":null,"list":[],"labels":{},"inner":{"n":7},"pair":"all","sort":"name","single":"only","loose":"unknown","when":null})"),
    // Reals take integers; date-times are RFC 3339 strings.
    row<Kinds>(R"({"r":3,"maybe":0.1})", R"(ok {"s":"","b":false,"u16":0,"i64":0,"u64":0,"u32":0,"r":3.0,"maybe":0.1,"list":[],"labels":{},"inner":{"n":7},"pair":"all","sort":"name","single":"only","loose":"down","when":null})"),
    row<Kinds>(R"({"r":"1"})", R"(invalid type: string "1", expected f64)"),
    row<Kinds>(R"({"when":"2024-05-01T10:00:00+02:00"})", R"(ok {"s":"","b":false,"u16":0,"i64":0,"u64":0,"u32":0,"r":0.0,"maybe":null,"list":[],"labels":{},"inner":{"n":7},"pair":"all","sort":"name","single":"only","loose":"down","when":"2024-05-01T08:00:00Z"})"),
    row<Kinds>(R"({"when":5})", "invalid type: integer `5`, expected an RFC 3339 formatted date and time string"),
    row<Kinds>(R"({"when":"yesterday"})", "input contains invalid characters"),
    // Whole-text rules.
    row<Three>(R"({"req":"r"} {})", "trailing characters", "parse: trailing characters"),
    row<Three>("{\"req\":\"r\"}  \n\t ", R"(ok {"req":"r","opt":null,"def":"d"})"),
    row<Three>("null", "invalid type: null, expected struct Three"),
    row<Three>("", "EOF while parsing a value", "parse: EOF while parsing a value"),
};

TEST(Json, FailureTable) {
  for (const Case& c : cases) {
    // The rows share the same expectations, so the input is what tells a failing one apart.
    SCOPED_TRACE(c.input);
    EXPECT_EQ(without_position(c.text(c.input)), c.from_text) << "from text";
    std::string value = c.value(c.input);
    // Parser failures carry a position, which is cut off after setting aside the seven characters
    // of "parse: ". Failures from read_value are compared untouched, so a position appearing there
    // would fail the row.
    if (value.starts_with("parse: ")) value = "parse: " + without_position(value.substr(7));
    EXPECT_EQ(value, c.from_value ? c.from_value : c.from_text) << "from a value";
  }
}

TEST(Json, PositionsCountLinesAndColumns) {
  // On the second line two spaces, "req", the colon and a space fill columns 1 to 9, so column 10
  // is the 5 itself.
  EXPECT_EQ(read_text<Three>("{\n  \"req\": 5\n}").error().text, "invalid type: integer `5`, expected a string at line 2 column 10");
  // The repeat is noticed once next_key has returned, past the colon: column 7 is the opening
  // quote of the second value.
  EXPECT_EQ(read_text<Three>("{\"req\":\"a\",\n\"req\":\"b\"}").error().text, "duplicate field `req` at line 2 column 7");
  EXPECT_EQ(read_text<Three>(R"({"req":"r"} {})").error().text, "trailing characters at line 1 column 13");
  // Twenty characters reach just past the closing backquote, so this pins the message and that
  // something follows it, but not which position.
  EXPECT_EQ(read_text<Three>("{}").error().text.substr(0, 20), "missing field `req` ");
}

TEST(Json, NestingIsLimitedTo128Levels) {
  // nested(2) is "[[]]". The record's own brace counts as a level, which is why 127 is the most
  // that fits inside it.
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // An unknown member nested 127 levels inside the record: 128 in all.
  EXPECT_TRUE(read_text<Three>(R"({"req":"r","x":)" + nested(127) + "}"));
  EXPECT_EQ(without_position(text_outcome<Three>(R"({"req":"r","x":)" + nested(128) + "}")), "recursion limit exceeded");
  // Without a record around them the brackets have the whole limit to themselves: 128 pass and 129
  // fail.
  EXPECT_TRUE(parse(nested(128)));
  EXPECT_EQ(without_position(parse(nested(129)).error().text), "recursion limit exceeded");
  // These brackets are never closed, so the expected text also shows that depth is refused on the
  // way down, before the end of the text is reached.
  EXPECT_EQ(without_position(parse(std::string(100000, '[')).error().text), "recursion limit exceeded");
}

TEST(Json, MalformedTextInsideUnknownMembersFails) {
  // Skipping an unknown member still has to check its syntax. The last two texts are broken in the
  // record itself: a missing closing brace and a trailing comma.
  for (const char* text : {R"({"req":"r","x":[1,,2]})", R"({"req":"r","x":nul})", R"({"req":"r","x":01})",
                           R"({"req":"r","x":{"a" 1}})", R"({"req":"r","x":"\q"})", "{\"req\":\"r\",\"x\":\"\xff\"}",
                           R"({"req":"r","x":[1 2]})", R"({"req":"r")", R"({"req":"r",})"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(read_text<Three>(text));
    // The parser must refuse the same texts, or the two ways of reading would disagree on what
    // JSON is.
    EXPECT_FALSE(parse(text));
  }
}

TEST(Json, WritersCompactPrettyAndValue) {
  Kinds k;
  k.s = "q\"\\\n\x01é/";
  k.list = {"a"};
  // The optional is present but holds NaN, which JSON cannot express, so it is written as null
  // just like an absent one.
  k.maybe = std::nan("");
  k.r = 1e20;
  EXPECT_EQ(write_compact(k),
            R"({"s":"q\"\\\n\u0001é/","b":false,"u16":0,"i64":0,"u64":0,"u32":0,"r":1e20,"maybe":null,"list":["a"],"labels":{},"inner":{"n":7},"pair":"all","sort":"name","single":"only","loose":"down","when":null})");
  Three t{.req = "r"};
  EXPECT_EQ(write_pretty(t), "{\n  \"req\": \"r\",\n  \"opt\": null,\n  \"def\": \"d\"\n}");
  Kinds empty;
  std::string pretty = write_pretty(empty);
  // Empty lists and maps stay closed on one line, while a nested record is indented one level
  // further.
  EXPECT_NE(pretty.find("\"list\": [],\n  \"labels\": {},\n  \"inner\": {\n    \"n\": 7\n  },"), std::string::npos) << pretty;
  // The value builder holds members in byte order of their names, at every level.
  EXPECT_EQ(write_compact(to_value(t)), R"({"def":"d","opt":null,"req":"r"})");
  // The value builder has to turn NaN into null as well, not keep it as a number.
  EXPECT_EQ(to_value(k)["maybe"], nullptr);
}

TEST(Json, RealsAreTheShortestRoundTrip) {
  // The pairs sit on both sides of the switch to exponent form: 1e15 is written out in full and
  // 1e16 is not, 0.00001 is written out and 1.25e-7 is not. Whole numbers keep ".0", so they still
  // read as reals.
  const std::pair<double, const char*> reals[] = {
      {0.0, "0.0"}, {-0.0, "-0.0"}, {1.0, "1.0"}, {1.5, "1.5"}, {0.1, "0.1"}, {100.0, "100.0"},
      {1e16, "1e16"}, {1e15, "1000000000000000.0"}, {1.25e-7, "1.25e-7"}, {0.00001, "0.00001"},
      {123456.789, "123456.789"}, {-2.5e300, "-2.5e300"}, {5e-324, "5e-324"},
      {std::numeric_limits<double>::infinity(), "null"}};
  for (auto [value, text] : reals) {
    std::string out;
    append_real(out, value);
    EXPECT_EQ(out, text);
    // Infinity is left out because its "null" does not read back as a double. Since -0.0 == 0.0,
    // the sign of zero is checked by the text comparison alone.
    if (std::isfinite(value)) EXPECT_EQ(*read_text<double>(out), value);
  }
}

// Strings and keys without escapes are taken where they stand in the text (found sixteen bytes at
// a time) and only the others unescaped: every length around those steps, with an escape at each
// place or none, and the string's end at the very end of the text, reads as the parsed value does.
TEST(Json, StringsReadTheSameWhereverTheirEscapesAndEndsFall) {
  const char* escapes[] = {"\\\"", "\\\\", "\\n", "\\u00e9", "\\/"};
  std::vector<std::string> bodies;
  // Lengths up to 40 cross the sixteen-byte steps at 16 and 32 and leave a tail after them.
  for (std::size_t length = 0; length <= 40; ++length) {
    std::string plain;
    for (std::size_t i = 0; i < length; ++i) plain += static_cast<char>('a' + i % 26);
    bodies.push_back(plain);
    for (std::size_t at = 0; at < length; ++at)
      bodies.push_back(plain.substr(0, at) + escapes[at % 5] + plain.substr(at + 1));
  }
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    const std::string quoted = "\"" + body + "\"";
    // Puts the same body in four places: a map key, a map value, a list element and a record
    // member.
    const std::string text = "{\"labels\":{" + quoted + ":" + quoted + "},\"list\":[" + quoted + "],\"s\":" + quoted + "}";
    auto parsed = parse(text);
    // Stops here on failure, because the lines below dereference the result.
    ASSERT_TRUE(parsed);
    auto from_text = read_text<Kinds>(text);
    ASSERT_TRUE(from_text) << from_text.error().text;
    EXPECT_EQ(write_compact(*from_text), write_compact(*read_value<Kinds>(*parsed)));
    // The expected string comes from the parser rather than from unescaping in the test, so this
    // checks that the two readers agree.
    const std::string expected = (*parsed)["s"].get<std::string>();
    EXPECT_EQ(from_text->s, expected);
    // The string's end at the text's end, alone and in a list.
    EXPECT_EQ(*read_text<std::string>(quoted), expected);
    auto listed = read_text<std::vector<std::string>>("[" + quoted + "]");
    ASSERT_TRUE(listed);
    EXPECT_EQ(*listed, std::vector<std::string>{expected});
  }
  // A long list of them, each in its place.
  std::string list = "[";
  // The list starts as "[" alone, so its size is 1 just for the first body, which gets no comma.
  for (const std::string& body : bodies) list += (list.size() > 1 ? ",\"" : "\"") + body + "\"";
  list += "]";
  auto strings = read_text<std::vector<std::string>>(list);
  ASSERT_TRUE(strings);
  EXPECT_EQ(write_compact(*strings), write_compact(*read_value<std::vector<std::string>>(*parse(list))));
  // Comparing the two outputs would not notice an element that both readers dropped; the count
  // does.
  EXPECT_EQ(strings->size(), bodies.size());
}

TEST(Json, RoundTripThroughEveryPath) {
  Kinds k;
  k.s = "text";
  k.b = true;
  k.u16 = 65535;
  // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal
  // before the minus applies.
  k.i64 = -9223372036854775807 - 1;
  // The largest u64, which would lose digits if it passed through a double and would not fit a
  // signed integer.
  k.u64 = 18446744073709551615u;
  // Needs 17 significant digits; a shorter form would read back as a different double.
  k.r = 0.30000000000000004;
  k.maybe = -1.0;
  k.list = {"x", "y"};
  // Given out of order on purpose: std::map sorts its keys, so "a" is written first on each pass.
  k.labels = {{"b", "2"}, {"a", "1"}};
  k.pair = Pair::exposed;
  k.sort = Sort::memory;
  k.when = *parse_rfc3339("2024-02-29T23:59:59.000001Z");
  // This text is the reference for the three passes below, since Kinds has no equality of its own
  // to compare by.
  std::string text = write_compact(k);
  EXPECT_EQ(write_compact(*read_text<Kinds>(text)), text);
  // The value holds its members in byte order of their names; the text still matches because
  // writing follows the record's table, not the order of reading.
  EXPECT_EQ(write_compact(*read_value<Kinds>(to_value(k))), text);
  EXPECT_EQ(write_compact(*read_text<Kinds>(write_pretty(k))), text);
}

}  // namespace pemrow::json
