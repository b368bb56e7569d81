// Level 3: water hose and ragdoll girls.
#pragma once

void RegisterLevel3();
