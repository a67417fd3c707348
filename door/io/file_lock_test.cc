// Locks on the shared list: a wait for the lock that ends on a file another program has
// meanwhile replaced by renaming a new one into place.
#include "door/io/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/pc/dos_file.h"
#include "tests/support/door_fixture.h"
#include "tests/support/files.h"

namespace {

using FileLockTest = DoorFixture;

int holder = -1;
int steps = 0;

// What the other program does while the door waits: the new list beside the old one,
// renamed into place, then the lock on the old one let go.
void replaceTheList() {
    if (++steps != 1) return;
    writeFile("list.new", "new line\r\n");
    std::rename("list.new", "list.txt");
    close(holder);
}

std::string contentsOf(int fd) {
    std::string text(256, '\0');
    ssize_t n = pread(fd, text.data(), text.size(), 0);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

TEST_F(FileLockTest, AWaitThatEndsOnAReplacedFileTakesTheFileTheNameNowStandsFor) {
    struct Case {
        const char* what;
        bool exclusive;
        int16_t (*open)(TextFile&, const Text&);
    } cases[] = {{"an Add's append", true, textOpenAppend}, {"a Make's read", false, textOpenRead}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile("list.txt", "old line\r\n");
        holder = open("list.txt", O_RDONLY);
        ASSERT_EQ(flock(holder, LOCK_EX), 0);
        int oldFile = open("list.txt", O_RDONLY);
        steps = 0;
        doorSetLockWaitStep(replaceTheList);
        TextFile list;
        ASSERT_EQ(doorOpenLocked(list, textOf("list.txt"), c.exclusive, c.open), dosOk);
        EXPECT_EQ(steps, 1);
        if (c.exclusive) {
            EXPECT_EQ(textWriteLine(list, "added"), dosOk);
            EXPECT_EQ(textClose(list), dosOk);
            EXPECT_EQ(readFile("list.txt"), "new line\r\nadded\r\n");
        } else {
            Text line;
            EXPECT_EQ(textReadLine(list, line), dosOk);
            EXPECT_EQ(textView(line), "new line");
            EXPECT_EQ(textClose(list), dosOk);
        }
        EXPECT_EQ(contentsOf(oldFile), "old line\r\n");  // nothing went into the replaced file
        close(oldFile);
    }
}

}  // namespace
