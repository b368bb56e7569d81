#include "game/levels/level03/level03_controller.h"

void RegisterLevel3() {}
