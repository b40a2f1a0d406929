#pragma once

#include <gmock/gmock.h>

#include "tests/support/process.hpp"

namespace support {

// The program has failed in order, and said why in one line that holds `text`.
inline void expect_refusal(const Finished& finished, const std::string& text) {
    EXPECT_EQ(finished.status, 1);
    EXPECT_THAT(finished.err, testing::MatchesRegex("kalvora-[a-z]+: [^\n]+\n"));
    EXPECT_THAT(finished.err, testing::HasSubstr(text));
}

}  // namespace support
