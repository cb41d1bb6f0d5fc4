#include "core/sync/ignore/ignore.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

namespace pemrow::sync {
namespace {

struct Bracket {
  bool closed = false;
  bool matches = false;
  std::size_t end = 0;  // just past the closing "]"
};

// Reads the bracket expression that starts at p[at] == '[' and tests c against it.
Bracket read_bracket(std::u32string_view p, std::size_t at, char32_t c) {
  std::size_t k = at + 1;
  bool negate = k < p.size() && (p[k] == '!' || p[k] == '^');
  if (negate) ++k;
  bool first = true, in_set = false;
  while (k < p.size()) {
    if (p[k] == ']' && !first) return {true, in_set != negate, k + 1};
    first = false;
    char32_t lo = p[k];
    if (lo == '\\' && k + 1 < p.size()) lo = p[++k];
    ++k;
    char32_t hi = lo;
    if (k + 1 < p.size() && p[k] == '-' && p[k + 1] != ']') {
      hi = p[k + 1];
      k += 2;
      if (hi == '\\' && k < p.size()) hi = p[k++];
    }
    if (c >= lo && c <= hi) in_set = true;
  }
  return {};
}

// A run of stars: where it ends, and whether it stands for any number of whole folders ("**" that
// begins a segment and ends the pattern or is followed by "/"). Any other run is one "*".
struct StarRun {
  std::size_t end = 0;
  bool any_depth = false;
};

StarRun star_run(std::u32string_view p, std::size_t pi) {
  std::size_t j = pi;
  while (j < p.size() && p[j] == '*') ++j;
  bool segment_start = pi == 0 || p[pi - 1] == '/';
  return {j, j - pi >= 2 && segment_start && (j == p.size() || p[j] == '/')};
}

// The pattern is followed every way at once: `at` holds the pattern positions that the text read so
// far can have reached, so each character costs at most one step per position, and no rule takes
// more than the pattern's length times the name's.
constexpr unsigned char REACHED = 1;  // the position may read the next character
constexpr unsigned char ENTERED = 2;  // and what it reaches without reading one is in `at` too

// Adds the position and what it reaches without reading: a star may match nothing, and "**/" may
// match no folder. True when a final "**" is reached, which matches whatever is left.
bool enter(std::u32string_view p, std::size_t pi, std::span<unsigned char> at) {
  while (!(at[pi] & ENTERED)) {
    at[pi] = REACHED | ENTERED;
    if (pi == p.size() || p[pi] != '*') return false;
    StarRun run = star_run(p, pi);
    if (run.any_depth && run.end == p.size()) return true;
    pi = run.any_depth ? run.end + 1 : run.end;
  }
  return false;
}

// Reads one character from every reached position into `next`; true as for `enter`.
bool step(std::u32string_view p, std::span<const unsigned char> at, char32_t c, std::span<unsigned char> next) {
  for (std::size_t pi = 0; pi < p.size(); ++pi) {
    if (!(at[pi] & REACHED)) continue;
    char32_t pc = p[pi];
    bool reached_end = false;
    if (pc == '*') {
      StarRun run = star_run(p, pi);
      if (run.any_depth) {
        // Whole folders: any character stays in the run, and after each "/" the rest may start.
        if (c == '/') reached_end = enter(p, pi, next);
        else next[pi] |= REACHED;
      } else if (c != '/') {
        reached_end = enter(p, pi, next);
      }
    } else if (pc == '?') {
      if (c != '/') reached_end = enter(p, pi + 1, next);
    } else if (pc == '[') {
      // An unclosed "[" stands for itself; neither form matches a "/".
      if (c == '/') continue;
      Bracket b = read_bracket(p, pi, c);
      if (b.closed && b.matches) reached_end = enter(p, b.end, next);
      else if (!b.closed && c == '[') reached_end = enter(p, pi + 1, next);
    } else if (pc == '\\' && pi + 1 < p.size()) {
      if (c == p[pi + 1]) reached_end = enter(p, pi + 2, next);
    } else if (c == pc) {
      reached_end = enter(p, pi + 1, next);
    }
    if (reached_end) return true;
  }
  return false;
}

}  // namespace

bool glob_match(std::u32string_view pattern, std::u32string_view text) {
  // The plain start of the pattern is compared as it is: most rules are a plain name, and most
  // names differ from them in the first character.
  std::size_t plain = 0;
  for (; plain < pattern.size(); ++plain) {
    char32_t c = pattern[plain];
    if (c == '*' || c == '?' || c == '[' || c == '\\') break;
    if (plain >= text.size() || text[plain] != c) return false;
  }
  if (plain == pattern.size()) return plain == text.size();
  text.remove_prefix(plain);
  // Two rows of marks, on the stack for the patterns rules are made of.
  std::size_t n = pattern.size() + 1;
  std::array<unsigned char, 256> small;
  std::vector<unsigned char> large;
  unsigned char* rows = small.data();
  if (2 * n > small.size()) large.resize(2 * n), rows = large.data();
  std::span<unsigned char> at(rows, n), next(rows + n, n);
  std::fill(at.begin(), at.end(), 0);
  if (enter(pattern, plain, at)) return true;
  for (char32_t c : text) {
    std::fill(next.begin(), next.end(), 0);
    if (step(pattern, at, c, next)) return true;
    std::swap(at, next);
    if (std::none_of(at.begin(), at.end(), [](unsigned char mark) { return mark != 0; })) return false;
  }
  return at[pattern.size()] & REACHED;
}

}  // namespace pemrow::sync
