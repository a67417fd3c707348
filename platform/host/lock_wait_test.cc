// The host's lock waiter: the lock becomes the program's open file's as its holder lets go,
// and the program's idle wait ends for it; a wait given up leaves nothing behind.
#include "platform/host/lock_wait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/host/host_posix.h"
#include "platform/host/poll_set.h"
#include "platform/pc/backend.h"
#include "tests/support/test_support.h"

namespace {

class LockWaitTest : public TempDirTest {
protected:
    LockWaitTest() : TempDirTest("lockwait") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
        path_ = (dir_ / "list").string();
        writeFile(path_, "a board\r\n");
        holder_ = open(path_.c_str(), O_RDONLY);
        ASSERT_EQ(flock(holder_, LOCK_EX), 0);
        program_ = open(path_.c_str(), O_RDONLY);
        ASSERT_GE(program_, 0);
    }
    void TearDown() override {
        lockWaitEnd(program_);
        if (holder_ >= 0) close(holder_);
        if (program_ >= 0) close(program_);
        TempDirTest::TearDown();
    }
    // Whether a third program could take the lock now (and lets it go again).
    bool lockIsFree() {
        int other = open(path_.c_str(), O_RDONLY);
        bool free = flock(other, LOCK_EX | LOCK_NB) == 0;
        close(other);
        return free;
    }
    std::string path_;
    int holder_ = -1;
    int program_ = -1;
};

TEST_F(LockWaitTest, TheLockBecomesTheProgramsAsItsHolderLetsGoAndTheIdleWaitEnds) {
    pollSetWakeOpen();
    for (bool exclusive : {true, false}) {
        SCOPED_TRACE(exclusive ? "exclusive" : "shared");
        if (holder_ < 0) {
            holder_ = open(path_.c_str(), O_RDONLY);
            ASSERT_EQ(flock(holder_, LOCK_EX), 0);
        }
        lockWaitBegin(program_, exclusive);
        EXPECT_FALSE(lockWaitTaken());
        close(holder_);
        holder_ = -1;
        // Nothing else would end this wait for a minute: the waiter's wake does.
        auto before = std::chrono::steady_clock::now();
        posixBackend.idle(60 * 1000);
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
        EXPECT_TRUE(lockWaitTaken());
        EXPECT_FALSE(lockIsFree());                                                // the program's open file holds it
        EXPECT_EQ(flock(program_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB), 0);  // its own try finds it
        lockWaitEnd(program_);
        EXPECT_FALSE(lockWaitTaken());
        EXPECT_FALSE(lockIsFree());  // the end of the wait keeps what it took
        ASSERT_EQ(flock(program_, LOCK_UN), 0);
    }
}

TEST_F(LockWaitTest, AWaitGivenUpTakesNothingAfterwards) {
    lockWaitBegin(program_, true);
    lockWaitEnd(program_);  // the waiter, blocked in flock, is interrupted and joined
    close(holder_);
    holder_ = -1;
    EXPECT_TRUE(lockIsFree());
    EXPECT_FALSE(lockWaitTaken());
}

}  // namespace
