/*
 * Tests RunSettings: its starting values, the ranges each setter accepts, and that a copy can be
 * edited apart from the original. The cases table pairs each setter with its getter and the
 * inclusive range it must accept.
 */
#include "app/run_settings.h"

#include <gtest/gtest.h>

#include <functional>

// File type and mode start at 0, below their settable ranges of 1 to 2 and 1 to 3, so these values
// can come only from construction.
TEST(RunSettings, FreshValues) {
    RunSettings s;
    EXPECT_EQ(s.RecoveryMode(), 0);
    EXPECT_EQ(s.FileType(), 0);
    EXPECT_EQ(s.Encryption(), 0);
    EXPECT_EQ(s.AppLook(), 215);
    EXPECT_EQ(s.HiColorIcons(), 1);
    EXPECT_TRUE(s.StorePath().empty());
    EXPECT_TRUE(s.TempPath().empty());
}

TEST(RunSettings, OutOfRangeValuesAreRefusedAndNeverStored) {
    struct Case {
        const char* name;
        std::function<bool(RunSettings&, int)> set;
        std::function<int(const RunSettings&)> get;
        int lo, hi;
    } cases[] = {
        {"file type", &RunSettings::SetFileType, &RunSettings::FileType, 1, 2},
        {"encoding", &RunSettings::SetEncryption, &RunSettings::Encryption, 0, 3},
        {"mode", &RunSettings::SetRecoveryMode, &RunSettings::RecoveryMode, 1, 3},
        {"look", &RunSettings::SetAppLook, &RunSettings::AppLook, 210, 218},
        {"non-English", &RunSettings::SetNonEnglish, &RunSettings::NonEnglish, 0, 1},
        {"plain text", &RunSettings::SetPlainTextBody, &RunSettings::PlainTextBody, 0, 1},
        {"alignment", &RunSettings::SetAdjustFactor, &RunSettings::AdjustFactor, 0, 1},
    };
    for (const auto& c : cases) {
        RunSettings s;
        for (int v = c.lo; v <= c.hi; ++v) {
            EXPECT_TRUE(c.set(s, v)) << c.name << " " << v;
            EXPECT_EQ(c.get(s), v) << c.name;
        }
        // Runs after the good loop left `hi` set, so each refused value must leave `hi` in place;
        // for ranges starting at 0, lo - 1 repeats -1.
        for (int bad : {c.lo - 1, c.hi + 1, -1, 1 << 20}) {
            EXPECT_FALSE(c.set(s, bad)) << c.name << " " << bad;
            EXPECT_EQ(c.get(s), c.hi) << c.name << " kept the last good value";
        }
    }
}

TEST(RunSettings, ACopyEditedByADialogLeavesTheCommittedSetAlone) {
    RunSettings committed;
    ASSERT_TRUE(committed.SetRecoveryMode(1));
    ASSERT_TRUE(committed.SetFileType(2));
    // A plain copy; the checks below need RunSettings to compare by value through == and !=.
    RunSettings draft = committed;
    ASSERT_TRUE(draft.SetRecoveryMode(3));
    draft.SetStorePath(u"/data/x.ost");
    EXPECT_EQ(committed.RecoveryMode(), 1);
    EXPECT_NE(draft, committed);
    committed = draft;
    EXPECT_EQ(committed, draft);
}
