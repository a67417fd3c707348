// A caller's whole session on the modem: the bytes the door sends him through the UART's
// transmit FIFO are those it sends byte by byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/menu.h"
#include "door/io/serial.h"
#include "door/session/startup.h"
#include "platform/scripted/scripted.h"
#include "platform/scripted/scripted_wire.h"
#include "tests/support/bbs_fixture.h"

namespace {

// The door as a BBS starts it for the caller on COM1; then, for the byte-by-byte run, the
// UART's FIFO off, as on an 8250, so the driver sends every byte on its own.
void fifoSession() {
    doorStartup();
    kezBoardMain();
}
void byteByByteSession() {
    doorStartup();
    serialSetFifo(0);
    kezBoardMain();
}

class RemoteSessionTest : public TempBbsTest {
protected:
    RemoteSessionTest() : TempBbsTest("remote") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TempBbsTest::SetUp());
        writeSysdat(10);
        for (int i = 0; i < 1000; ++i) {
            std::string name = "Board number " + std::to_string(i) + "  \xb3 \xff done";
            name.resize(32, ' ');
            list += name + "(555) 010-" + std::to_string(1000 + i) + "  Software       2400       Y  \r\n";
        }
        // DOOR.SYS: the caller on COM1 at 2400, level 20 (the sysop's is 10), ANSI.
        writeFile("bbs/door.sys", lines({"COM1:", "2400", "N", "1", "",   "", "", "", "",   "Ann Reader",
                                         "",      "",     "",  "",  "20", "", "", "", "30", "GR"}));
    }
    // Everything the caller receives for the menu, a listing paged twice and then nonstop,
    // the Add form, Make with both bulletins, and Q.
    std::string session(void (*program)()) {
        writeFile("kezboard.lst", list);
        std::filesystem::remove_all("bbs/display");
        std::filesystem::create_directory("bbs/display");
        scriptReset();
        kezBoardReset();
        scriptSetArgs({"kez.cfg"});
        scriptAttachModem(1);
        scriptModemQueue(1, "L\r\rN\r");
        scriptModemQueue(1, "AFifo BBS\r5550102233\rSome Soft\r14400\rY\ry\r");
        scriptModemQueue(1, "M7\ry\r");
        scriptModemQueue(1, "Q");
        EXPECT_EQ(scriptRun(program), 0);
        EXPECT_EQ(scriptModemPending(1), 0) << "keys left unread";
        runs = scriptModemRunsTaken(1);
        return scriptModemOutput(1);
    }
    std::string list;
    int runs = 0;
};

TEST_F(RemoteSessionTest, TheCallerGetsTheSameBytesThroughTheFifoAsByteByByte) {
    std::string fifo = session(fifoSession);
    int fifoRuns = runs;
    std::string byteByByte = session(byteByByteSession);
    EXPECT_GT(fifoRuns, 1000);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(fifo.size(), byteByByte.size());
    EXPECT_TRUE(fifo == byteByByte);
    // The session went where it was meant to: the last board, the saved one, Make, the end.
    EXPECT_NE(fifo.find("Board number 999"), std::string::npos);
    EXPECT_NE(fifo.find("Finished!"), std::string::npos);
    EXPECT_NE(fifo.find("Use ANSI color (y/N) ? "), std::string::npos);
    EXPECT_NE(fifo.find("See Ya!"), std::string::npos);
}

}  // namespace
