#include "game/levels/level02/level02_controller.h"

void RegisterLevel2() {}
