// wsl and wslc: stand-ins of the WSL programs whose presence the desktop program checks and which
// it runs to install or update WSL. Each run appends its arguments, as one JSON array per line,
// to the file named by PEMROW_WSL_RECORD (when set) and succeeds.

#include <cstdlib>
#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

int main(int argc, char** argv) {
  nlohmann::json args = nlohmann::json::array();
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  if (const char* record = std::getenv("PEMROW_WSL_RECORD"); record && *record) {
    std::ofstream(record, std::ios::app) << args.dump() << "\n";
  }
  std::cout << "The operation completed successfully.\n";
  return 0;
}
