/*
 * Renders printf-like messages in one scan from left to right: plain text is copied, placeholders
 * print their argument, and a plural variable picks a form by its count and renders it through a
 * nested call. Arguments are taken by explicit position or from a running counter. Bad input does
 * not stop the scan: a missing argument prints nothing, an unreadable number counts as 0, and an
 * unknown placeholder stays in the text. The ICU plural rules are built on first use and then
 * shared.
 */
#include "app-windows/i18n/format_message.h"

#include <unicode/locid.h>
#include <unicode/plurrule.h>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

namespace pemrow::i18n {
namespace {

constexpr std::size_t default_precision = 6;
// A longer precision counts as overflowing, like digits beyond the range of a number.
constexpr std::size_t max_precision = 65535;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A text argument read as a decimal floating-point number (exponent allowed); 0 when it is not one.
double parse_number(std::string_view text) {
  // from_chars accepts a minus sign but no plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // The whole text must be a number, so "12 MB" gives 0, and so does a value out of range such as
  // "1e999".
  if (error != std::errc{} || end != text.data() + text.size()) return 0;
  return value;
}

double as_number(const FormatArg& arg) {
  if (auto* text = std::get_if<std::string>(&arg.value)) return parse_number(*text);
  if (auto* integer = std::get_if<std::int64_t>(&arg.value)) return static_cast<double>(*integer);
  return std::get<double>(arg.value);
}

// Truncated toward zero and saturated to the signed 64-bit range; not-a-number gives 0.
std::int64_t saturating_integer(double value) {
  if (std::isnan(value)) return 0;
  // The largest signed value, 2^63 - 1, has no exact double, so the upper test is >= against 2^63.
  // The lower end, -2^63, is exact and still fits, hence the strict <.
  constexpr double limit = 9223372036854775808.0;  // 2^63
  if (value >= limit) return std::numeric_limits<std::int64_t>::max();
  if (value < -limit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

void append_integer(std::string& out, std::int64_t value) {
  // The longest value, the minimum with its sign, takes 20 characters.
  char buffer[24];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

// The shortest digits that read back to the same value, in plain notation (2.0 gives "2").
void append_shortest(std::string& out, double value) {
  // Plain notation can need 309 digits before the point, or more than 300 zeros after it for tiny
  // values. The locale plays no part here, so the decimal sign is a point in every language.
  char buffer[1100];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
  out.append(buffer, end);
}

void append_fixed(std::string& out, double value, std::size_t precision, std::string_view locale) {
  // Room for up to 309 digits, a sign and the point, besides the requested decimals.
  std::string buffer(precision + 400, '\0');
  auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed,
                           static_cast<int>(precision)).ptr;
  buffer.resize(end - buffer.data());
  // to_chars writes no digit grouping and at most one point, so one replacement is enough: 1.26
  // with precision 1 becomes "1.3", then "1,3" for "de".
  if (uses_decimal_comma(locale)) {
    if (auto point = buffer.find('.'); point != std::string::npos) buffer[point] = ',';
  }
  out += buffer;
}

void append_text(std::string& out, const FormatArg& arg) {
  if (auto* text = std::get_if<std::string>(&arg.value)) out += *text;
  else if (auto* integer = std::get_if<std::int64_t>(&arg.value)) append_integer(out, *integer);
  else append_shortest(out, std::get<double>(arg.value));
}

// The conversions in the order they are tried: the longest integer form first.
constexpr std::array<std::string_view, 6> conversions = {"lld", "ld", "d", "@", "f", "s"};

// ICU's plural rules of the built-in locales, built once; other codes use the English rules.
struct Rules {
  std::string_view locale;
  std::unique_ptr<icu::PluralRules> rules;
};

const std::array<Rules, 10>& all_rules() {
  static const std::array<Rules, 10> rules = [] {
    std::array<Rules, 10> built;
    // English has to stay first, because plural_category uses entry 0 as its default.
    constexpr std::array<std::string_view, 10> codes = {"en-US", "de", "es", "fr", "ja", "ko", "pt-BR", "ru", "tr", "zh-Hans"};
    for (std::size_t i = 0; i < codes.size(); ++i) {
      UErrorCode status = U_ZERO_ERROR;
      icu::Locale locale = icu::Locale::forLanguageTag(icu::StringPiece(codes[i].data(), codes[i].size()), status);
      // ICU calls return at once when handed a failed status, so it is cleared before the rules
      // are requested.
      status = U_ZERO_ERROR;
      built[i] = {codes[i], std::unique_ptr<icu::PluralRules>(icu::PluralRules::forLocale(locale, status))};
      // An entry without rules is skipped by plural_category, which then uses the English ones.
      if (U_FAILURE(status)) built[i].rules.reset();
    }
    return built;
  }();
  return rules;
}

// Which categories a locale's texts carry; ICU may know finer ones (Spanish "many" for millions)
// that the catalogue does not hold, and those read as "other".
bool carries(std::string_view locale, PluralCategory category) {
  if (category == PluralCategory::other) return true;
  if (locale == "ja" || locale == "ko" || locale == "zh-Hans") return false;
  if (locale == "ru") return true;
  if (locale == "fr" || locale == "pt-BR") return category != PluralCategory::few;
  return category == PluralCategory::one;
}

}  // namespace

// These names are also the keys under which a plural variable's forms are stored.
std::string_view category_name(PluralCategory category) {
  switch (category) {
    case PluralCategory::one: return "one";
    case PluralCategory::few: return "few";
    case PluralCategory::many: return "many";
    case PluralCategory::other: return "other";
  }
  return "other";
}

bool uses_decimal_comma(std::string_view locale) {
  return locale == "de" || locale == "es" || locale == "fr" || locale == "pt-BR" || locale == "ru";
}

PluralCategory plural_category(std::string_view locale, double count) {
  const auto& rules = all_rules();
  const icu::PluralRules* chosen = rules[0].rules.get();
  // Remembers whose rules were chosen, so that an unknown locale is also filtered as English by
  // carries().
  std::string_view rules_locale = "en-US";
  for (const auto& r : rules) {
    if (r.locale == locale && r.rules) {
      chosen = r.rules.get();
      rules_locale = r.locale;
    }
  }
  if (!chosen || !std::isfinite(count)) return PluralCategory::other;
  // In Russian 1 gives "one", 3 gives "few" and 5 gives "many"; in Japanese all three give
  // "other". Keywords not compared below read as "other" too.
  icu::UnicodeString keyword = chosen->select(count);
  PluralCategory category = PluralCategory::other;
  if (keyword == u"one") category = PluralCategory::one;
  else if (keyword == u"few") category = PluralCategory::few;
  else if (keyword == u"many") category = PluralCategory::many;
  return carries(rules_locale, category) ? category : PluralCategory::other;
}

std::string format_message(std::string_view format, std::span<const FormatArg> args, std::string_view locale,
                           const TextMap<PluralVar>* vars) {
  std::string out;
  out.reserve(format.size() + 16);
  std::size_t counter = 0;
  const std::size_t n = format.size();
  std::size_t i = 0;
  while (i < n) {
    if (format[i] != '%') {
      std::size_t next = format.find('%', i);
      if (next == std::string_view::npos) next = n;
      out.append(format.substr(i, next - i));
      i = next;
      continue;
    }
    // Tested before anything else, so "%%" prints one sign and uses up no argument.
    if (i + 1 < n && format[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    // An optional position: digits and "$". Position 0 counts as 1.
    std::size_t j = i + 1;
    bool has_position = false;
    std::size_t position_index = 0;
    {
      std::size_t k = j;
      std::uint64_t value = 0;
      while (k < n && is_digit(format[k])) {
        // The limit leaves room for one more digit; beyond it the value sticks at the maximum,
        // which later points past the arguments and prints nothing.
        value = value > (std::numeric_limits<std::uint64_t>::max() - 9) / 10 ? std::numeric_limits<std::uint64_t>::max()
                                                                              : value * 10 + (format[k] - '0');
        ++k;
      }
      // Digits without "$" are not a position and j stays put, so "%5d" finds no conversion at the
      // "5" and is printed as it stands.
      if (k > j && k < n && format[k] == '$') {
        has_position = true;
        position_index = value == 0 ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(value - 1, std::numeric_limits<std::size_t>::max()));
        j = k + 1;
      }
    }
    // Call it at most once per placeholder, since without a position it moves the counter.
    // Explicit positions leave the counter alone: in "%2$@ %@" the second placeholder takes the
    // first argument.
    auto take_index = [&] { return has_position ? position_index : counter++; };
    auto argument = [&](std::size_t index) -> const FormatArg* { return index < args.size() ? &args[index] : nullptr; };

    // A plural variable: "#@" + name + "@".
    if (j + 1 < n && format[j] == '#' && format[j + 1] == '@') {
      // Without a closing "@" this falls through to the conversions, where "#" matches none and
      // the "%" is printed.
      std::size_t close = format.find('@', j + 2);
      if (close != std::string_view::npos) {
        std::string_view name = format.substr(j + 2, close - (j + 2));
        std::size_t index = take_index();
        auto var = vars ? vars->find(name) : decltype(vars->end()){};
        // `vars` is tested first because the iterator is only a blank default when there is no
        // map.
        if (vars && var != vars->end()) {
          const FormatArg* arg = argument(index);
          double count = arg ? as_number(*arg) : 0.0;
          const auto& forms = var->second.forms;
          auto form = forms.find(category_name(plural_category(locale, count)));
          if (form == forms.end()) form = forms.find(std::string_view("other"));
          // The form sees all arguments but starts a new counter, so a form that needs a later
          // argument has to name its position. Passing null keeps the nesting to one level.
          if (form != forms.end()) out += format_message(form->second, args, locale, nullptr);
        } else {
          // An unknown variable stays visible in the text, though it has used up its argument.
          out.append(format.substr(i, close + 1 - i));
        }
        i = close + 1;
        continue;
      }
    }

    // An optional precision, then a conversion.
    std::size_t k = j;
    std::size_t precision = default_precision;
    if (k < n && format[k] == '.') {
      ++k;
      std::size_t start = k;
      std::uint64_t value = 0;
      while (k < n && is_digit(format[k])) {
        // Growth stops once the limit is passed, so no number of digits can overflow. "%.99999f"
        // ends above 65535 and gets the default of 6, as does "%.f" with no digits.
        if (value <= max_precision) value = value * 10 + (format[k] - '0');
        ++k;
      }
      if (k > start && value <= max_precision) precision = static_cast<std::size_t>(value);
    }
    std::string_view conversion;
    for (std::string_view candidate : conversions) {
      // k can equal n for a "%" at the very end; substr then gives an empty view, which matches
      // nothing.
      if (format.substr(k, candidate.size()) == candidate) {
        conversion = candidate;
        break;
      }
    }
    // Without a position this still counts as one argument: in "5% of %d" the "%d" takes the
    // second.
    if (conversion.empty()) {
      // Not a placeholder: the "%" stands as it is, and scanning resumes right after it.
      if (!has_position) ++counter;
      out += '%';
      ++i;
      continue;
    }
    // The placeholder is passed over even when its argument is missing. Numeric conversions accept
    // text too, and "d" cuts decimals: 2.9 prints "2".
    if (const FormatArg* arg = argument(take_index())) {
      if (conversion == "@" || conversion == "s") append_text(out, *arg);
      else if (conversion == "f") append_fixed(out, as_number(*arg), precision, locale);
      else append_integer(out, saturating_integer(as_number(*arg)));
    }
    i = k + conversion.size();
  }
  return out;
}

}  // namespace pemrow::i18n
