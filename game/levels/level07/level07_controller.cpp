#include "game/levels/level07/level07_controller.h"

void RegisterLevel7() {}
