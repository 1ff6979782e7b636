// How long a new password would hold against someone who has the encrypted file and guesses
// offline. An estimate to warn by, never a rule: the pages accept any password the rules allow.
#pragma once

#include <string>
#include <vector>

#include "app/core/Secrets.h"
#include "filters/KeyDerivation.h"

namespace App {

// One guess costs one key derivation, as the container's password entry makes it: PBKDF2 with
// HMAC-SHA256, each iteration two SHA-256 compressions (the HMAC's padded keys are hashed once
// per guess, not per iteration).
inline constexpr double kCompressionsPerGuess = 2.0 * CryptoP2::PKCS5_PBKDF2::kIterations;
// SHA-256 compressions a second: one core of an ordinary computer (bench/password_guess_bench
// measures this machine in guesses), and one current graphics card running a password-cracking
// program.
inline constexpr double kCompressionsPerSecondOneCore = 8.0e6;
inline constexpr double kCompressionsPerSecondGraphicsCard = 2.0e10;
inline constexpr double kGuessesPerSecondOneCore =
    kCompressionsPerSecondOneCore / kCompressionsPerGuess;
inline constexpr double kGuessesPerSecondGraphicsCard =
    kCompressionsPerSecondGraphicsCard / kCompressionsPerGuess;

// The score's words follow the time on one graphics card, the attacker's usual tool: below a
// day "very weak", a year "weak", a thousand years "fair" (a hundred cards take ten), a million
// years "strong", beyond that "very strong".
inline constexpr int kStrengthLevels = 5;

struct PasswordStrength {
    int score = 0;           // 0 very weak .. 4 very strong
    double guessesLog2 = 0;  // the estimated number of guesses, as a power of two
    std::string words;       // "very weak" .. "very strong"
    std::string oneCore;     // the time to guess it on one core: "about 3 hours"
    std::string graphicsCard;
    bool weak = false;
};

// Nothing is kept: the estimate reads the password in place.
PasswordStrength EstimateStrength(const Secret& password);
// The score for an estimated number of guesses (as a power of two).
int StrengthScore(double guessesLog2);

// A duration in plain words: "less than a second", "about 5 minutes", "about 2 years", "more
// than a thousand years".
std::string DurationWords(double seconds);

// The line shown under a new password's field, beside the bar: the words, the times and, for a
// weak password, what to do about it. Empty for no password.
std::string StrengthText(const Secret& password);
// The longest text StrengthText gives, for a display that keeps room for any of them.
std::string LongestStrengthText();
// The terminal's form: the bar in characters with the words ("Strength: [###..] fair"), then
// StrengthText; none for an empty password.
std::vector<std::string> StrengthLines(const Secret& password);
// How much of the bar is filled: 0 for no password, else score + 1 of kStrengthLevels.
int StrengthBar(const Secret& password);

}  // namespace App
