// Placeholder until the front end lands.
#include "frontend/command_line.h"

#include <ostream>

#include "vo/drivers.h"

namespace vo {

Drivers defaultDrivers() { return Drivers{encodeFile, decodeFile}; }

int runCommandLine(const std::vector<std::string>&, std::ostream& out, std::ostream&,
                   const Drivers&) {
    out << "\nVorund Compresser\n";
    return 0;
}

}  // namespace vo
