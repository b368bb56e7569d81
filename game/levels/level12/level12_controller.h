// Level 12: seating the sunbathers.
#pragma once

void RegisterLevel12();
