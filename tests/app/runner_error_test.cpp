/*
 * Holds debug_form and quoted to exact expected strings, accents included. The tables put error
 * values straight into debug_form, so no loop or window is needed, and any change of spacing,
 * field name or escape fails here. quoted gives the escaped form seen in the message fields.
 */
#include "app/runner_error.h"

#include <gtest/gtest.h>

namespace vm::app {
namespace {

TEST(RunnerErrorDebugForm, EachVariantInItsGrammar) {
    const EventLoopError no_display{EventLoopError::Kind::NotSupported, "aucun écran"};
    struct Case {
        RunnerError error;
        const char* expected;
    };
    // A kind with no message text to show, RecreationAttempt, prints bare, while NotSupported and
    // Os carry their text in brackets.
    Case cases[] = {
        {RunnerError{runner_error::EventLoop{no_display}},
         "EventLoop(NotSupported(\"aucun écran\"))"},
        {RunnerError{runner_error::EventLoop{{EventLoopError::Kind::RecreationAttempt, ""}}},
         "EventLoop(RecreationAttempt)"},
        {RunnerError{runner_error::CreateWindowOs{OsError{"BadAlloc"}}},
         "CreateWindowOs(OsError { message: \"BadAlloc\" })"},
        {RunnerError{
             runner_error::Presenter{{PresenterError::Kind::Os, "X \"shm\""}, PRESENTER_PRESENT}},
         "Presenter { presenter_error: Os(OsError { message: \"X \\\"shm\\\"\" }), "
         "function: \"présentation du tampon\" }"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(debug_form(c.error), c.expected);
    }
}

TEST(RunnerErrorDebugForm, SuppressedPrintsTheEarlierErrorRecursively) {
    // The earlier error sits behind a unique_ptr, so the chain is built from the inside out: a,
    // then b around it, then c, which takes inner by move.
    auto inner = std::make_unique<RunnerError>(RunnerError{runner_error::SuppressedEventLoop{
        {EventLoopError::Kind::Os, "b"},
        std::make_unique<RunnerError>(RunnerError{runner_error::CreateWindowOs{OsError{"a"}}})}});
    const RunnerError outer{
        runner_error::SuppressedEventLoop{{EventLoopError::Kind::Os, "c"}, std::move(inner)}};
    EXPECT_EQ(debug_form(outer),
              "SuppressedEventLoop { event_loop_error: Os(OsError { message: \"c\" }), "
              "suppressed: SuppressedEventLoop { event_loop_error: Os(OsError { message: "
              "\"b\" }), suppressed: CreateWindowOs(OsError { message: \"a\" }) } }");
}

TEST(Quoted, EscapesQuotesBackslashesAndControlCodes) {
    EXPECT_EQ(quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(quoted("l1\nl2\tx\r"), "\"l1\\nl2\\tx\\r\"");
    // The length is given because the text begins with a NUL: without it the view would end at
    // once and be empty.
    EXPECT_EQ(quoted(std::string_view("\0\x1b\x7f", 3)), "\"\\0\\u{1b}\\u{7f}\"");
    EXPECT_EQ(quoted("accès d'écran"), "\"accès d'écran\"");
}

}  // namespace
}  // namespace vm::app
