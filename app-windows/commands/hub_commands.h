#pragma once
// The commands of the containers list, the selection and the container and machine actions.

namespace pemrow::commands {

class CommandTable;
void register_hub_commands(CommandTable& table);

}  // namespace pemrow::commands
