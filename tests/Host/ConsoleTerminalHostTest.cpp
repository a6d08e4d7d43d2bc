// The debug console's terminal as a host meets it: what is typed on standard input runs when the
// host begins its next frame, arrow keys recall earlier lines and a bracketed paste runs once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "Core/ConsoleTextBuffer.h"
#include "Core/DebugConsole.h"
#include "Core/GlobalConfigManager.h"
#include "Interface/IDebugConsole.h"
#include "Interface/IProxyFactory.h"
#include "Interface/ZelEngine.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

// Standard input replaced by a pipe the test types into, for the life of the fixture.
class ConsoleTerminalHostTest : public OpenWindowTest {
protected:
    ConsoleTerminalHostTest() {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        savedInput_ = dup(STDIN_FILENO);
        dup2(ends[0], STDIN_FILENO);
        close(ends[0]);
        typing_ = ends[1];
        ZelI::IDebugConsole* console = G()->GetDebugConsole();
        console->Create();
        console->Show();
    }
    ~ConsoleTerminalHostTest() override {
        close(typing_);
        dup2(savedInput_, STDIN_FILENO);
        close(savedInput_);
    }
    void Type(const std::string& text) {
        EXPECT_EQ(write(typing_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // One frame begun and ended, as a host's loop runs it; answers what the console showed on
    // standard output meanwhile.
    std::string Frame() {
        testing::internal::CaptureStdout();
        Render()->FrameBegin();
        Render()->FrameEnd();
        return testing::internal::GetCapturedStdout();
    }
    std::int32_t DrawActor() { return G()->GetConfigManager()->GetValue(15); }
    const Zel::ConsoleTextBuffer& Buffer() { return *G()->GetConsoleTextBuffer(); }

private:
    int savedInput_ = -1;
    int typing_ = -1;
};

TEST_F(ConsoleTerminalHostTest, ALineTypedAtTheTerminalRunsWhenTheNextFrameBegins) {
    Type("draw actor off\n");
    EXPECT_EQ(DrawActor(), 1);  // nothing read before the frame
    Frame();
    EXPECT_EQ(DrawActor(), 0);
    EXPECT_EQ(Buffer().historyCount, 1);

    // A partial line waits for the rest.
    Type("draw act");
    Frame();
    EXPECT_EQ(Buffer().historyCount, 1);
    Type("or on\n");
    const std::string shown = Frame();
    EXPECT_EQ(DrawActor(), 1);
    EXPECT_EQ(Buffer().historyCount, 2);
    EXPECT_NE(shown.find("draw actor on\n sucess! \n>"), std::string::npos) << shown;
}

TEST_F(ConsoleTerminalHostTest, ArrowKeysRecallEarlierLinesAndAPasteRunsOutsideTheHistory) {
    Type("draw actor off\ndraw actor on\n");
    Frame();
    ASSERT_EQ(Buffer().historyCount, 2);
    ASSERT_EQ(DrawActor(), 1);

    struct Case {
        const char* typed;
        std::int32_t drawActor;
        const char* ran;
    };
    const Case cases[] = {
        {"\x1b[A\x1b[A\n", 0, "draw actor off"},               // two lines back, then Enter
        {"\x1bOA\x1bOA\x1bOA\x1b[B\n", 1, "draw actor on"},     // back three, forward one
        {"\x1b[Adraw actor off\n", 0, "draw actor off"},        // typing replaces the recall
    };
    std::int32_t count = Buffer().historyCount;
    for (const Case& c : cases) {
        Type(c.typed);
        Frame();
        EXPECT_EQ(DrawActor(), c.drawActor) << c.ran;
        EXPECT_EQ(Buffer().historyCount, ++count) << c.ran;
        EXPECT_EQ(Buffer().history[(count - 1) % 256], c.ran);
    }

    // A bracketed paste runs as a line of its own and does not enter the history, even when its
    // end mark comes with a later read.
    ASSERT_EQ(DrawActor(), 0);
    Type("\x1b[200~draw actor on");
    Frame();
    EXPECT_EQ(DrawActor(), 0);
    Type("\x1b[201~");
    Frame();
    EXPECT_EQ(DrawActor(), 1);
    EXPECT_EQ(Buffer().historyCount, count);
}

// A line that comes with its own line end (a pasted line, a line a host tool read from a text
// file) does what it says: the end is not part of the value.
TEST_F(ConsoleTerminalHostTest, ALineWithItsOwnLineEndDoesWhatItSays) {
    std::unique_ptr<ZelI::IProxyFactory> factory(CreateIProxyFactory());
    ASSERT_NE(factory, nullptr);
    ZelI::ICommandSystem* commands = factory->GetCommandSystem();
    ASSERT_NE(commands, nullptr);
    const struct {
        const char* what;
        std::function<bool()> run;
    } cases[] = {
        {"pasted with CR", [&] { Type("\x1b[200~draw actor off\r\x1b[201~"); Frame(); return true; }},
        {"pasted with LF", [&] { Type("\x1b[200~draw actor off\n\x1b[201~"); Frame(); return true; }},
        {"pasted with CR LF",
         [&] { Type("\x1b[200~draw actor off\r\n\x1b[201~"); Frame(); return true; }},
        {"host line with CR LF", [&] { return commands->ExecuteCommand("draw actor off\r\n"); }},
        {"host line with CR", [&] { return commands->ExecuteCommand("draw actor off\r"); }},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(commands->ExecuteCommand("draw actor on"));
        ASSERT_EQ(DrawActor(), 1);
        EXPECT_TRUE(c.run()) << c.what;
        EXPECT_EQ(DrawActor(), 0) << c.what;
    }
}

// A paste of several lines runs each of them, as a command file does; none enters the history.
TEST_F(ConsoleTerminalHostTest, APasteOfSeveralLinesRunsEachLine) {
    const std::int32_t count = Buffer().historyCount;
    ASSERT_EQ(G()->GetConfigManager()->GetValue(18), 1);  // "draw model"
    Type("\x1b[200~draw actor off\rdraw model off\r\x1b[201~");
    Frame();
    EXPECT_EQ(DrawActor(), 0);
    EXPECT_EQ(G()->GetConfigManager()->GetValue(18), 0);
    EXPECT_EQ(Buffer().historyCount, count);
}

// A hidden console reads nothing: what was typed waits until it is shown.
TEST_F(ConsoleTerminalHostTest, AHiddenConsoleLeavesTypedLinesWaiting) {
    G()->GetDebugConsole()->Close();
    Type("draw actor off\n");
    Frame();
    EXPECT_EQ(DrawActor(), 1);
    G()->GetDebugConsole()->Show();
    Frame();
    EXPECT_EQ(DrawActor(), 0);
}

}  // namespace
}  // namespace ZelTest
