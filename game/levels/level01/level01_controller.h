// Level 1: hamburger order and cockroaches.
#pragma once

void RegisterLevel1();
