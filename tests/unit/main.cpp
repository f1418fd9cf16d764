#include <gtest/gtest.h>

#include <iostream>

// Runs every registered scenario (or those googletest's flags select).
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const int status = testing::UnitTest::GetInstance()->Run();
    if (status != 0) {
        std::cerr << "Some Tests were wrong\n";
        return 1;
    }
    return 0;
}
