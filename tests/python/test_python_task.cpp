#include <gtest/gtest.h>
TEST(PythonTask, Placeholder) {}
