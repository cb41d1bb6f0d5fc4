/*
 * Parses JSON text into a Table by the records' descriptions.
 */
#include "app-windows/i18n/table.h"

namespace pemrow::i18n {

Result<Table> read_table(std::string_view json) { return json::read_text<Table>(json); }

}  // namespace pemrow::i18n
