#include "app-windows/files/extract/names.h"

#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <array>
#include <cctype>

#include "core/text/cut_utf8.h"

namespace pemrow::files {
namespace {

// The most bytes one file name may hold on the systems a download lands on.
constexpr std::size_t name_limit = 255;
// An extension is kept through a cut only when it leaves at least this much of the name before it.
constexpr std::size_t least_head = 16;

// `head`, cut on a character boundary, then `number` and `extension`, within `limit` bytes. A cut
// name without a tail loses the full stops and spaces it would end in, as a sanitised name does.
std::string fit_name(std::string_view head, std::string_view number, std::string_view extension, std::size_t limit) {
  if (head.size() + number.size() + extension.size() <= limit)
    return std::string(head) + std::string(number) + std::string(extension);
  if (number.size() + extension.size() + least_head > limit) {  // the extension goes with the cut
    return fit_name(std::string(head) + std::string(extension), number, "", limit);
  }
  std::string out(text::cut_utf8(head, limit - number.size() - extension.size()));
  if (number.empty() && extension.empty())
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  if (out.empty()) out = "_";
  return out + std::string(number) + std::string(extension);
}

// Where a file's extension begins: its last full stop, unless that is the first character.
std::size_t extension_start(std::string_view name, bool is_folder) {
  auto dot = name.rfind('.');
  if (is_folder || dot == std::string_view::npos || dot == 0) return name.size();
  return dot;
}

bool forbidden(unsigned char c) {
  return c < 0x20 || std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos;
}

bool equals_ascii_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool is_device_name(std::string_view stem) {
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (equals_ascii_folded(stem, device)) return true;
  if (stem.size() == 4 && (equals_ascii_folded(stem.substr(0, 3), "COM") || equals_ascii_folded(stem.substr(0, 3), "LPT")))
    return stem[3] >= '0' && stem[3] <= '9';
  return false;
}

bool exists_without_following(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

std::string join(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string path = folder;
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace

std::string sanitize_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) out += forbidden(static_cast<unsigned char>(c)) ? '_' : c;
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  if (out.empty()) return "_";
  const bool device = out.front() != '.' && is_device_name(std::string_view(out).substr(0, out.find('.')));
  std::string_view name_text = out;
  std::size_t dot = extension_start(name_text, false);
  std::string fitted = fit_name(name_text.substr(0, dot), "", name_text.substr(dot), name_limit - (device ? 1 : 0));
  return device ? fitted + "_" : fitted;
}

std::string numbered_name(std::string_view name, bool is_folder, std::uint64_t n) {
  std::string number = " (" + std::to_string(n) + ")";
  std::size_t dot = extension_start(name, is_folder);
  return fit_name(name.substr(0, dot), number, name.substr(dot), name_limit);
}

std::string unique_file_name(const std::string& folder, std::string_view name, bool is_folder) {
  std::string base = sanitize_file_name(name);
  std::string path = join(folder, base);
  for (std::uint64_t n = 2; exists_without_following(path); ++n) path = join(folder, numbered_name(base, is_folder, n));
  return path;
}

std::string fold_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (i < length) {
    std::int32_t start = i;
    UChar32 c;
    U8_NEXT(text.data(), i, length, c);
    if (c < 0) {  // not UTF-8: kept as it stands
      out.append(text.substr(start, i - start));
      continue;
    }
    UChar source[2];
    std::int32_t source_length = 0;
    U16_APPEND_UNSAFE(source, source_length, c);
    std::array<UChar, 8> lower;
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t lower_length = u_strToLower(lower.data(), lower.size(), source, source_length, "", &status);
    UChar32 mapped = c;  // a mapping of several characters (U+0130) leaves the character as it is
    if (U_SUCCESS(status) && lower_length == 1 && !U16_IS_SURROGATE(lower[0]))
      mapped = lower[0];
    else if (U_SUCCESS(status) && lower_length == 2 && U16_IS_LEAD(lower[0]) && U16_IS_TRAIL(lower[1]))
      mapped = U16_GET_SUPPLEMENTARY(lower[0], lower[1]);
    char encoded[4];
    std::int32_t encoded_length = 0;
    U8_APPEND_UNSAFE(encoded, encoded_length, mapped);
    out.append(encoded, encoded_length);
  }
  return out;
}

}  // namespace pemrow::files
