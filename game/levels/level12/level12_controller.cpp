#include "game/levels/level12/level12_controller.h"

void RegisterLevel12() {}
