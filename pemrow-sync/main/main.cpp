/*
 * Hands the arguments after the program name to agent_main and returns its status.
 */
#include "pemrow-sync/main/agent_main.h"

int main(int argc, char** argv) { return pemrow::sync::agent_main(std::vector<std::string>(argv + 1, argv + argc)); }
