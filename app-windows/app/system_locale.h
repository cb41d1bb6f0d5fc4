#pragma once
// The user's default locale name, as the desktop session states it: LC_ALL, else LC_MESSAGES, else
// LANG, with the codeset and modifier stripped and "_" written as "-" ("de_AT.UTF-8" is "de-AT").
// Empty when none is set or the value is "C" or "POSIX".

#include <string>

namespace pemrow::app {

std::string system_locale_name();
std::string locale_name_from(const std::string& value);

}  // namespace pemrow::app
