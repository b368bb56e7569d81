// Level 6: sunbeds, tanning and smoke.
#pragma once

void RegisterLevel6();
