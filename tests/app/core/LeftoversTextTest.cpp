// The line that tells the user what an interrupted earlier run left and this run removed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/Progress.h"

namespace {

TEST(LeftoversTextTest, SaysHowManyAndWhere) {
    struct Case {
        std::vector<std::string> removed;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{}, ""},
        {{"/home/u/out/.cryvan-0123456789abcdef"},
         "Removed a file an interrupted earlier run had left: "
         "/home/u/out/.cryvan-0123456789abcdef"},
        {{"/a/.cryvan-aaaaaaaaaaaaaaaa", "/a/.cryvan-bbbbbbbbbbbbbbbb"},
         "Removed 2 files interrupted earlier runs had left, in /a"},
        {{"/.cryvan-aaaaaaaaaaaaaaaa", "/b/.cryvan-bbbbbbbbbbbbbbbb"},
         "Removed 2 files interrupted earlier runs had left, in /, /b"},
        {{"/a/.cryvan-aaaaaaaaaaaaaaaa", "/b/.cryvan-bbbbbbbbbbbbbbbb",
          "/c/.cryvan-cccccccccccccccc", "/a/.cryvan-dddddddddddddddd",
          "/d/.cryvan-eeeeeeeeeeeeeeee", "/e/.cryvan-ffffffffffffffff"},
         "Removed 6 files interrupted earlier runs had left, in /a, /b, /c and 2 more folders"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(App::LeftoversText(c.removed), c.text);
}

}  // namespace
