// Many well-formed inputs, in random layouts and across the whole 32-bit
// range, checked against the model of the report.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "model.h"
#include "run.h"

namespace {

class InputMaker {
public:
    explicit InputMaker(std::uint32_t seed) : random_(seed) {}

    std::string make(int classes) {
        std::string input;
        separator(input);
        integer(input, classes);
        for (int i = 0; i < classes; ++i) {
            const int count = pick(1, 50);
            separator(input);
            integer(input, count);
            for (int j = 0; j < count; ++j) {
                separator(input);
                integer(input, value());
            }
        }
        if (pick(0, 1)) separator(input);
        return input;
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    std::int32_t value() {
        switch (pick(0, 4)) {
            case 0: return pick(-1000, 1000);
            case 1: return pick(0, 1) ? INT32_MAX - pick(0, 2) : INT32_MIN + pick(0, 2);
            default: return static_cast<std::int32_t>(random_());
        }
    }

    // Any mix of white space, now and then a long run.
    void separator(std::string& input) {
        static constexpr char kSpaces[] = " \t\n\r\v\f";
        const int length = pick(0, 40) == 0 ? pick(2, 5000) : pick(1, 3);
        for (int i = 0; i < length; ++i) input += pick(0, 2) ? kSpaces[pick(0, 1) ? 0 : 2] : kSpaces[pick(0, 5)];
    }

    // In plain decimal, or with a plus sign or leading zeros.
    void integer(std::string& input, std::int64_t number) {
        if (number < 0) {
            input += '-';
        } else if (pick(0, 9) == 0) {
            input += '+';
        }
        if (pick(0, 9) == 0) input.append(pick(1, pick(0, 20) ? 3 : 300), '0');
        input += std::to_string(number < 0 ? -number : number);
    }

    std::mt19937 random_;
};

class Random : public testing::TestWithParam<std::uint32_t> {};

TEST_P(Random, MatchesModel) {
    const std::uint32_t seed = GetParam();
    InputMaker maker(seed);
    // Now and then an input of several blocks, so that integers and white
    // space straddle block boundaries at random places.
    const std::string input = maker.make(seed % 10 == 0 ? 20000 : static_cast<int>(seed * 7 % 300));
    const Outcome expected = expected_outcome(input);
    ASSERT_EQ(expected.status, 0);
    EXPECT_EQ(run_classstats(input), expected);
}

INSTANTIATE_TEST_SUITE_P(Seeds, Random, testing::Range(1u, 61u));

}  // namespace
