// Level 2: beach litter and the truck.
#pragma once

void RegisterLevel2();
