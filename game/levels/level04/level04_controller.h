// Level 4: sand sculpture.
#pragma once

void RegisterLevel4();
