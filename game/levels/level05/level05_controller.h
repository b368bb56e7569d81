// Level 5: surfer balance.
#pragma once

void RegisterLevel5();
