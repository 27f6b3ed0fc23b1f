// FM module type: not built yet; it only names itself so that songs
// naming it load with the type known.
#include "modnet/types.h"

intptr_t fm_handler(void*, int32_t, float**, float**, int32_t, int32_t command, modnet_net*) {
    switch (command) {
    case MODNET_CMD_GET_NAME: return reinterpret_cast<intptr_t>("FM");
    case MODNET_CMD_GET_FLAGS: return 8;
    default: return 0;
    }
}
