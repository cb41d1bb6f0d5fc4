/*
 * Picks the catalogue message for an error's kind and passes the error's own text as its argument;
 * io failures skip the catalogue and show their text as it stands.
 */
#include "app-windows/files/extract/extract_error_text.h"

#include "app-windows/i18n/catalogue.h"

namespace pemrow::files {

std::string extract_error_text(const ExtractError& error) {
  using Kind = ExtractError::Kind;
  switch (error.kind) {
    case Kind::malformed:
      return i18n::translate_with_args("files.archive.malformed", {error.text});
    case Kind::missing_entry:
      return i18n::translate_with_args("files.archive.missingEntry", {error.text});
    case Kind::outside_destination:
      return i18n::translate_with_args("files.archive.outsideDestination", {error.text});
    case Kind::io:
      return error.text;
    case Kind::cancelled:
      return i18n::translate("files.filesTab.cancelled");
  }
  // Reached only by a kind outside the enumerators.
  return error.text;
}

}  // namespace pemrow::files
