// The strength estimate shown under new passwords: bands from the estimator, times in words.
#include <gtest/gtest.h>

#include <cmath>

#include "app/AppTestSupport.h"
#include "app/core/PasswordStrength.h"

namespace {

TEST(PasswordStrengthTest, CommonPasswordsAreWeakAndLongRandomOnesStrong) {
    struct Case {
        const char* password;
        int minScore, maxScore;
        bool weak;
    } const cases[] = {
        {"password", 0, 0, true},
        {"123456", 0, 0, true},
        {"Password1", 0, 1, true},
        {"letmein2024", 0, 2, true},
        {"Harbour lights at 6", 3, 3, false},  // about 3,000 years on one graphics card
        {"kX9#qL2$vB7!mN4p", 4, 4, false},
        {"QH7KD-2MZPA-X9RTB-WC4NE-8JFLS", 4, 4, false},  // a generated one
    };
    for (const Case& c : cases) {
        const App::PasswordStrength s = App::EstimateStrength(cryvan_test::SecretOf(c.password));
        EXPECT_GE(s.score, c.minScore) << c.password;
        EXPECT_LE(s.score, c.maxScore) << c.password;
        EXPECT_EQ(s.weak, c.weak) << c.password;
    }
    // Longer is never judged weaker when it only adds to the same password.
    EXPECT_LE(App::EstimateStrength(cryvan_test::SecretOf("tulip")).guessesLog2,
              App::EstimateStrength(cryvan_test::SecretOf("tulip harbour anvil")).guessesLog2);
}

TEST(PasswordStrengthTest, TimesInPlainWords) {
    struct Case {
        double seconds;
        const char* words;
    } const cases[] = {
        {0, "less than a second"},
        {0.4, "less than a second"},
        {1, "about 1 second"},
        {59, "about 59 seconds"},
        {60, "about 1 minute"},
        {3 * 3600 + 100, "about 3 hours"},
        {86400 * 2.4, "about 2 days"},
        {86400 * 45, "about 1 month"},
        {86400 * 365.25 * 9, "about 9 years"},
        {86400 * 365.25 * 250, "about 3 centuries"},
        {86400 * 365.25 * 5000, "more than a thousand years"},
        {1e300 * 1e300, "more than a thousand years"},  // beyond any double
    };
    for (const Case& c : cases)
        EXPECT_EQ(App::DurationWords(c.seconds), c.words) << c.seconds;
}

// The words follow the time on a graphics card at the format's real cost: a password that card
// guesses in about two days is never "very strong".
TEST(PasswordStrengthTest, WordsFollowTheTimeOnAGraphicsCard) {
    // One guess is a whole key derivation: 1,000 iterations of two SHA-256 compressions.
    EXPECT_EQ(App::kCompressionsPerGuess, 2000.0);
    EXPECT_DOUBLE_EQ(App::kGuessesPerSecondGraphicsCard, 1.0e7);
    const double day = 86400, year = 365.25 * day;
    const struct {
        double seconds;  // on one graphics card
        int score;
    } cases[] = {
        {60, 0},         {day * 0.9, 0},   {2 * day, 1},    {300 * day, 1},  {2 * year, 2},
        {900 * year, 2}, {2000 * year, 3}, {9e5 * year, 3}, {2e6 * year, 4}, {1e30 * year, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(App::StrengthScore(std::log2(c.seconds * App::kGuessesPerSecondGraphicsCard)),
                  c.score)
            << c.seconds;

    // Whatever the estimator says, the words and the graphics card's time agree.
    for (const char* password :
         {"password1", "letmein2024", "Harbour lights at 6", "correct horse battery staple",
          "kX9#qL2$vB7!mN4p", "QH7KD-2MZPA-X9RTB-WC4NE-8JFLS"}) {
        const App::PasswordStrength s = App::EstimateStrength(cryvan_test::SecretOf(password));
        const double seconds = std::exp2(s.guessesLog2) / App::kGuessesPerSecondGraphicsCard;
        EXPECT_EQ(s.score, App::StrengthScore(s.guessesLog2)) << password;
        if (s.score == 4) {
            EXPECT_EQ(s.graphicsCard, "more than a thousand years") << password;
        }
        if (s.score <= 1) {
            EXPECT_LT(seconds, year) << password << ": " << s.graphicsCard;
        }
    }
}

// Two lines whatever the password: the bar with its words, then one line of times and advice;
// the advice only for weak ones.
TEST(PasswordStrengthTest, LinesAreTheBarAndOneLine) {
    EXPECT_TRUE(App::StrengthLines(cryvan_test::SecretOf("")).empty());
    EXPECT_EQ(App::StrengthBar(cryvan_test::SecretOf("")), 0);
    const auto weak = App::StrengthLines(cryvan_test::SecretOf("password1"));
    ASSERT_EQ(weak.size(), 2u);
    EXPECT_EQ(weak[0], "Strength: [#....] very weak");
    EXPECT_EQ(weak[1],
              "Very weak: guessed in less than a second on a graphics card (less than a second "
              "on one computer core). Easy to guess: use a longer one, several unrelated words, "
              "or 'Generate Password'.");
    EXPECT_EQ(App::StrengthBar(cryvan_test::SecretOf("password1")), 1);
    const auto generated =
        App::StrengthLines(cryvan_test::SecretOf("QH7KD-2MZPA-X9RTB-WC4NE-8JFLS"));
    ASSERT_EQ(generated.size(), 2u);
    EXPECT_EQ(generated[0], "Strength: [#####] very strong");
    EXPECT_EQ(generated[1],
              "Very strong: guessed in more than a thousand years on a graphics card (more than "
              "a thousand years on one computer core).");
    // The room a display keeps is enough for every text.
    for (const char* password : {"password1", "letmein2024", "Harbour lights at 6"})
        EXPECT_LE(App::StrengthText(cryvan_test::SecretOf(password)).size(),
                  App::LongestStrengthText().size())
            << password;
}

}  // namespace
