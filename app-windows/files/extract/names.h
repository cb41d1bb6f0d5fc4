#pragma once
// Names of downloaded items: made valid on every system the user may copy them to, numbered on a
// clash, and compared without regard to letter case.

#include <cstdint>
#include <string>
#include <string_view>

namespace pemrow::files {

// Control characters and < > : " / \ | ? * become "_", trailing full stops and spaces go, an empty
// name becomes "_", and a device name (CON, COM1, ...) as the stem gets "_" appended. A name past
// 255 bytes is cut on a character boundary before its extension, which it keeps.
std::string sanitize_file_name(std::string_view name);
// "report.tar.gz", 2 -> "report.tar (2).gz"; folders, dot files and names without a full stop get
// the number at the end: "photos.old (2)", ".bashrc (2)". Within 255 bytes: the text before the
// number is cut to make room.
std::string numbered_name(std::string_view name, bool is_folder, std::uint64_t n);
// A path in `folder` where nothing stands yet (a dangling link counts as standing), for an item
// named `name`: the sanitised name, else its numbered forms from 2. Creates nothing.
std::string unique_file_name(const std::string& folder, std::string_view name, bool is_folder);
// Each character replaced by its lower-case mapping where that mapping is one character.
std::string fold_case(std::string_view text);

}  // namespace pemrow::files
