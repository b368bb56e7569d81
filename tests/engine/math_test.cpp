#include <gtest/gtest.h>

#include "engine/math/math.h"

TEST(Math, Placeholder) { SUCCEED(); }
