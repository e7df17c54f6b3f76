// Placeholder drivers until the encoder and decoder land.
#include "vo/drivers.h"

#include "vo/error.h"

namespace vo {

void encodeFile(std::string, std::string, bool) { throw Error("Error - encoder not built yet"); }
bool decodeFile(std::string, std::string) { throw Error("Error - decoder not built yet"); }

}  // namespace vo
