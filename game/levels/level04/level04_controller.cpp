#include "game/levels/level04/level04_controller.h"

void RegisterLevel4() {}
