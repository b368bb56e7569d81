#include "game/levels/level01/level01_controller.h"

void RegisterLevel1() {}
