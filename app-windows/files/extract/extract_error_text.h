#pragma once

#include <string>

#include "app-windows/files/extract/extract.h"

namespace pemrow::files {

// The user's text for a failed extraction, in the user's language.
std::string extract_error_text(const ExtractError& error);

}  // namespace pemrow::files
