#include "core/sync/ignore/ignore.h"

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

bool match_from(std::u32string_view p, std::size_t pi, std::u32string_view t, std::size_t ti) {
  while (pi < p.size()) {
    char32_t c = p[pi];
    if (c == '*') {
      std::size_t j = pi;
      while (j < p.size() && p[j] == '*') ++j;
      bool segment_start = pi == 0 || p[pi - 1] == '/';
      if (j - pi >= 2 && segment_start) {
        if (j == p.size()) return true;
        if (p[j] == '/') {
          // Zero or more whole directories: the rest at this point, then after each later "/".
          if (match_from(p, j + 1, t, ti)) return true;
          for (std::size_t k = ti; k < t.size(); ++k)
            if (t[k] == '/' && match_from(p, j + 1, t, k + 1)) return true;
          return false;
        }
      }
      for (std::size_t k = ti;; ++k) {
        if (match_from(p, j, t, k)) return true;
        if (k >= t.size() || t[k] == '/') return false;
      }
    }
    if (c == '?') {
      if (ti >= t.size() || t[ti] == '/') return false;
      ++pi, ++ti;
      continue;
    }
    if (c == '[') {
      if (ti < t.size() && t[ti] != '/') {
        Bracket b = read_bracket(p, pi, t[ti]);
        if (b.closed) {
          if (!b.matches) return false;
          pi = b.end, ++ti;
          continue;
        }
      } else if (read_bracket(p, pi, 0).closed) {
        return false;
      }
      // No closing "]": a literal "[".
    }
    char32_t literal = c;
    if (c == '\\' && pi + 1 < p.size()) literal = p[++pi];
    if (ti >= t.size() || t[ti] != literal) return false;
    ++pi, ++ti;
  }
  return ti == t.size();
}

}  // namespace

bool glob_match(std::u32string_view pattern, std::u32string_view text) { return match_from(pattern, 0, text, 0); }

}  // namespace pemrow::sync
