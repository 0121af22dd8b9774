/*
 * Registers one empty test that passes whenever the test binary runs it.
 */
#include <gtest/gtest.h>
TEST(Window, Placeholder) {}
