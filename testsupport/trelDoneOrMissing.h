// For a test's clean-up before a step: a delete that finds nothing to delete
// (2, 3) is as good as done; any other failure fails the test.
#pragma once

#include "platform/trelWinError.h"

#include <gtest/gtest.h>

inline ::testing::AssertionResult trel_DoneOrMissing(trelWinError e)
{
    if (e == kWinErrorSuccess || e == kWinErrorFileNotFound || e == kWinErrorPathNotFound)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "failed with " << e;
}
