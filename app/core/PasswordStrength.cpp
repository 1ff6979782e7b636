#include "app/core/PasswordStrength.h"

#include <zxcvbn.h>

#include <cctype>
#include <cmath>

#include "app/core/Texts.h"

namespace App {

namespace {

constexpr double kDay = 86400;
constexpr double kYear = 365.25 * kDay;

const char* const kWords[] = {"very weak", "weak", "fair", "strong", "very strong"};

}  // namespace

int StrengthScore(double guessesLog2) {
    // Seconds on one graphics card, as a power of two: the guesses never overflow a double.
    const double log2Seconds = guessesLog2 - std::log2(kGuessesPerSecondGraphicsCard);
    const double bands[] = {kDay, kYear, 1e3 * kYear, 1e6 * kYear};
    int score = 0;
    for (double band : bands)
        if (log2Seconds >= std::log2(band))
            ++score;
    return score;
}

std::string DurationWords(double seconds) {
    struct Unit {
        double seconds;
        const char* one;
        const char* many;
    };
    static const Unit units[] = {
        {kYear * 100, "century", "centuries"},
        {kYear, "year", "years"},
        {30.44 * kDay, "month", "months"},
        {kDay, "day", "days"},
        {3600, "hour", "hours"},
        {60, "minute", "minutes"},
        {1, "second", "seconds"},
    };
    if (!(seconds >= 1))
        return "less than a second";
    if (seconds >= kYear * 1000)
        return "more than a thousand years";
    for (const Unit& unit : units) {
        if (seconds < unit.seconds)
            continue;
        const long count = std::lround(seconds / unit.seconds);
        return Format("about %ld %s", count, count == 1 ? unit.one : unit.many);
    }
    return "less than a second";
}

namespace {

std::string TextOf(const PasswordStrength& s) {
    std::string words = s.words;
    words[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(words[0])));
    std::string text = words + ": guessed in " + s.graphicsCard + " on a graphics card (" +
                       s.oneCore + " on one computer core).";
    if (s.score < 2)
        text +=
            " Easy to guess: use a longer one, several unrelated words, or 'Generate "
            "Password'.";
    else if (s.weak)
        text += " Many graphics cards together could guess it: a longer one is safer.";
    return text;
}

// The estimate for a number of guesses, as EstimateStrength gives it.
PasswordStrength ForGuesses(double guessesLog2) {
    PasswordStrength out;
    out.guessesLog2 = guessesLog2;
    out.score = StrengthScore(guessesLog2);
    out.words = kWords[out.score];
    const double guesses = std::exp2(guessesLog2);
    out.oneCore = DurationWords(guesses / kGuessesPerSecondOneCore);
    out.graphicsCard = DurationWords(guesses / kGuessesPerSecondGraphicsCard);
    out.weak = out.score < 3;
    return out;
}

}  // namespace

PasswordStrength EstimateStrength(const Secret& password) {
    PasswordStrength out;
    if (password.View().empty()) {
        out.words = kWords[0];
        out.oneCore = out.graphicsCard = DurationWords(0);
        out.weak = true;
        return out;
    }
    // The estimator reads the wiping buffer in place; with no match list asked for, it keeps
    // nothing of the password.
    return ForGuesses(ZxcvbnMatch(password.c_str(), nullptr, nullptr));
}

std::string StrengthText(const Secret& password) {
    if (password.View().empty())
        return std::string();
    return TextOf(EstimateStrength(password));
}

std::string LongestStrengthText() {
    // Every text there can be, by quarter bits of guesses.
    std::string longest;
    for (double bits = 0; bits <= 256; bits += 0.25) {
        const std::string text = TextOf(ForGuesses(bits));
        if (text.size() > longest.size())
            longest = text;
    }
    return longest;
}

std::vector<std::string> StrengthLines(const Secret& password) {
    if (password.View().empty())
        return {};
    const PasswordStrength s = EstimateStrength(password);
    std::string bar = "[";
    for (int i = 0; i < kStrengthLevels; ++i)
        bar += i <= s.score ? '#' : '.';
    bar += "]";
    return {"Strength: " + bar + " " + s.words, TextOf(s)};
}

int StrengthBar(const Secret& password) {
    if (password.View().empty())
        return 0;
    return EstimateStrength(password).score + 1;
}

}  // namespace App
