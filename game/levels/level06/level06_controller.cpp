#include "game/levels/level06/level06_controller.h"

void RegisterLevel6() {}
