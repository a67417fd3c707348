#include "platform/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/pc/console.h"
#include "platform/pc/program.h"
#include "tests/support/test_support.h"

namespace {

struct Parsed {
    bool ok;
    HostOptions options;
    std::string error;
};

Parsed parse(std::vector<const char*> argv) {
    argv.insert(argv.begin(), "kezboard");
    Parsed p;
    p.ok = hostParseOptions(static_cast<int>(argv.size()), argv.data(), p.options, p.error);
    return p;
}

std::vector<std::string> arguments(const HostOptions& options) {
    return std::vector<std::string>(options.arguments.begin(), options.arguments.end());
}

TEST(HostOptionsTest, OptionsStandAnywhereAndLeaveTheDoorsArgumentsInOrder) {
    Parsed p = parse({"--mono", "door.cfg", "--console=none", "LOCAL", "--drive=c:/srv/bbs", "--com2=stdio"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(arguments(p.options), (std::vector<std::string>{"kezboard", "door.cfg", "LOCAL"}));
    EXPECT_TRUE(p.options.mono);
    EXPECT_EQ(p.options.console, ConsoleChoice::none);
    ASSERT_EQ(p.options.drives.size(), 1u);
    EXPECT_EQ(p.options.drives[0].letter, 'C');
    EXPECT_EQ(p.options.drives[0].directory, "/srv/bbs");
    EXPECT_TRUE(p.options.comGiven[1]);
    EXPECT_EQ(p.options.com[1], "stdio");
    EXPECT_FALSE(p.options.comGiven[0]);
    EXPECT_FALSE(p.options.help);
}

TEST(HostOptionsTest, DoubleDashEndsTheOptions) {
    Parsed p = parse({"--console=tty", "--", "--mono", "door.cfg", "--"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(arguments(p.options), (std::vector<std::string>{"kezboard", "--mono", "door.cfg", "--"}));
    EXPECT_FALSE(p.options.mono);
    EXPECT_EQ(p.options.console, ConsoleChoice::tty);
}

TEST(HostOptionsTest, DefaultsAndTheLastValueWins) {
    Parsed p = parse({"door.cfg", "-x", "/local"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(arguments(p.options), (std::vector<std::string>{"kezboard", "door.cfg", "-x", "/local"}));
    EXPECT_EQ(p.options.console, ConsoleChoice::automatic);
    EXPECT_FALSE(p.options.mono);
    p = parse({"--console=none", "--console=auto", "--help", "--drive=D:/a", "--drive=e:relative"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.options.console, ConsoleChoice::automatic);
    EXPECT_TRUE(p.options.help);
    ASSERT_EQ(p.options.drives.size(), 2u);
    EXPECT_EQ(p.options.drives[1].letter, 'E');
    EXPECT_EQ(p.options.drives[1].directory, "relative");
}

TEST(HostOptionsTest, TheAttachConsoleTakesASocketPathOrTheConsoleDirectory) {
    Parsed p = parse({"--console=attach:/run/kezboard/node%N.sock", "door.cfg"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.console, ConsoleChoice::attach);
    EXPECT_EQ(p.options.attachPath, "/run/kezboard/node%N.sock");
    p = parse({"--console-dir=/srv/kez", "--console=attach", "door.cfg"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.console, ConsoleChoice::attach);
    EXPECT_EQ(p.options.attachPath, "");
    EXPECT_EQ(p.options.consoleDir, "/srv/kez");
    EXPECT_EQ(arguments(p.options), (std::vector<std::string>{"kezboard", "door.cfg"}));
}

TEST(HostOptionsTest, MalformedOptionsAreRefusedWithTheReason) {
    struct Case {
        const char* option;
        const char* reason;
    };
    const Case cases[] = {
        {"--bogus", "unknown option '--bogus'"},
        {"--com5=stdio", "unknown option '--com5=stdio'"},
        {"--consoles=none", "unknown option"},
        {"--console=yes", "--console takes auto, tty, none or attach[:PATH]"},
        {"--console", "--console takes auto, tty, none or attach[:PATH]"},
        {"--console=attach:", "--console=attach: takes a socket path"},
        {"--console=attachment", "--console takes auto"},
        {"--console-dir=", "--console-dir takes a directory"},
        {"--mono=1", "--mono takes no value"},
        {"--help=me", "--help takes no value"},
        {"--drive=C", "--drive takes a drive letter"},
        {"--drive=C:", "--drive takes a drive letter"},
        {"--drive=1:/x", "--drive takes a drive letter"},
        {"--drive=CD/x", "--drive takes a drive letter"},
        {"--com1", "--com1 takes a wire"},
    };
    for (const Case& c : cases) {
        Parsed p = parse({"door.cfg", c.option});
        EXPECT_FALSE(p.ok) << c.option;
        EXPECT_NE(p.error.find(c.reason), std::string::npos) << c.option << ": " << p.error;
    }
}

// The real entry, headless, in a child process.
void headlessGreeting() {
    consoleWrite("\a\a\xFE Hi\x19\r\n");
    int code = paramCount() * 10 + (textView(paramStr(1)) == "door.cfg" ? 1 : 0);
    if (biosVideoMode() == 7) code += 100;
    programExit(code);
}

TEST(PlatformMainTest, HeadlessRunPassesConsoleTextToStandardError) {
    const char* argv[] = {"kezboard", "--console=none", "door.cfg", "--mono", "LOCAL", nullptr};
    EXPECT_EXIT(platformMain(5, const_cast<char**>(argv), headlessGreeting), testing::ExitedWithCode(121),
                "^\xE2\x96\xA0 Hi\xE2\x86\x93\n$");
}

void failingBody() { runtimeError(2); }

TEST(PlatformMainTest, HeadlessRuntimeErrorGoesToStandardError) {
    const char* argv[] = {"kezboard", "--console=none", nullptr};
    EXPECT_EXIT(platformMain(2, const_cast<char**>(argv), failingBody), testing::ExitedWithCode(2),
                "^Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n$");
}

void waitsForKeys() {
    for (;;) consoleKeyPressed();
}

TEST(PlatformMainTest, AnAttachPathThatIsNoSocketEndsTheDoorAtItsFirstWaitWithCode2) {
    std::filesystem::path dir = makeTempDirectory("attach-main");
    writeFile((dir / "node.sock").string(), "a file");
    std::string option = "--console=attach:" + (dir / "node.sock").string();
    const char* argv[] = {"kezboard", option.c_str(), nullptr};
    EXPECT_EXIT(platformMain(2, const_cast<char**>(argv), waitsForKeys), testing::ExitedWithCode(2),
                "node.sock exists and is not a socket");
    EXPECT_EXIT(
        {
            argv[1] = "--console=attach:/nonexistent-dir/node.sock";
            platformMain(2, const_cast<char**>(argv), waitsForKeys);
        },
        testing::ExitedWithCode(2), "cannot listen on /nonexistent-dir/node.sock");
    std::filesystem::remove_all(dir);
}

void neverRuns() { programExit(99); }

TEST(PlatformMainTest, HelpAndUnknownOptionsEndBeforeTheProgram) {
    const char* help[] = {"kezboard", "door.cfg", "--help", nullptr};
    EXPECT_EXIT(
        {
            dup2(2, 1);  // the usage goes to standard output; the check reads standard error
            platformMain(3, const_cast<char**>(help), neverRuns);
        },
        testing::ExitedWithCode(0), "^Usage: kezboard .*--console=auto\\|tty\\|none");
    const char* unknown[] = {"kezboard", "--colour", "door.cfg", nullptr};
    EXPECT_EXIT(platformMain(3, const_cast<char**>(unknown), neverRuns), testing::ExitedWithCode(2),
                "unknown option '--colour'");
}

}  // namespace
