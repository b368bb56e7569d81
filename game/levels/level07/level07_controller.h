// Level 7: sea rescue.
#pragma once

void RegisterLevel7();
