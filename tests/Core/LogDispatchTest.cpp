/*
 * Checks that the log functions hand each record to the installed handler with its kind and
 * formatted text, cut to a fixed length. Records logged while no handler is set are lost.
 */
#include <gtest/gtest.h>

#include <string>

#include "Core/LogDispatch.h"
#include "support/LogCapture.h"

namespace {

TEST(LogDispatch, RecordsReachTheHandlerWithTheirKindAndCutAt10240Bytes) {
    // The capture acts as the handler; restoring it below brings records back to it.
    ZelTest::LogCapture capture;
    Zel::LogTyped(Zel::LOG_ENGINE_INIT, "a=%d", 5);
    Zel::LogError("bad %s", "x");
    std::string longText(20000, 'q');
    // Passing the text through %s keeps it from being read as a format string.
    Zel::LogWarning("%s", longText.c_str());
    auto records = capture.Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].kind, Zel::LOG_ENGINE_INIT);
    EXPECT_EQ(records[0].text, "a=5");
    EXPECT_EQ(records[1].kind, Zel::LOG_LEVEL_ERROR);
    // The 20000 characters arrive as 10239, one less than the 10240 bytes in the test's name.
    EXPECT_EQ(records[2].text.size(), 10239u);
}

TEST(LogDispatch, WithoutAHandlerRecordsGoNowhere) {
    ZelTest::LogCapture capture;
    auto previous = Zel::SetLogHandler(nullptr);
    // Logged with no handler set, this record is dropped.
    Zel::LogTyped(Zel::LOG_ENGINE_INIT, "dropped");
    Zel::SetLogHandler(previous);
    // Nor are they kept for the handler installed after them.
    Zel::LogTyped(Zel::LOG_ENGINE_INIT, "kept");
    EXPECT_EQ(capture.Count("dropped"), 0);
    EXPECT_EQ(capture.Count("kept"), 1);
}

}  // namespace
