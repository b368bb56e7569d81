#include "game/levels/level05/level05_controller.h"

void RegisterLevel5() {}
