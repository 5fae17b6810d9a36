/*
 * Tests the profiler's global helpers and its TLLProfiler, TLLTimer and TLLCounter classes. The
 * global helpers format elapsed seconds as text and write traces, which a DebugCapture collects as
 * lines. TLLProfiler keeps one timer per identifier and one counter per identifier. Several tests
 * set the default QLocale first, because the seconds text follows the default locale, and that
 * default is process-wide state that other tests also see.
 */
#include "core/QxProfiler.h"
#include "tests/support/SupportDebugCapture.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <string>

TEST(Profiler, SecondsTextTable)
{
    QLocale::setDefault(QLocale::c());
    // The text keeps at least one and at most three decimals. 12.3456 rounds to "12.346", 0.0004
    // falls below the third decimal and gives "0.0 s", 3.0 keeps one zero as "3.0", and 0.9999
    // rounds up to "1.0".
    const struct
    {
        double seconds;
        const char* text;
    } cases[] = {
        {0.0, "0.0 s"},      {0.25, "0.25 s"},  {1.5, "1.5 s"}, {12.3456, "12.346 s"}, {0.0625, "0.062 s"},
        {0.1875, "0.188 s"}, {0.0004, "0.0 s"}, {3.0, "3.0 s"}, {0.9999, "1.0 s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatProfilerSeconds(c.seconds), c.text) << c.seconds;
    // Under a German locale the decimal separator is a comma. The default is set back to C
    // afterwards so that later tests read dots again.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FormatProfilerSeconds(0.25), "0,25 s");
    QLocale::setDefault(QLocale::c());
}

TEST(Profiler, TraceOfAnUnknownTimerWritesZeroSeconds)
{
    QLocale::setDefault(QLocale::c());
    DebugCapture capture;
    // The global helpers treat an unknown identifier as zero seconds rather than throwing.
    // TLLProfiler::StopTimer, by contrast, throws for an unknown identifier.
    StopProfilerTimerAndTrace(-7777, "Never started");
    EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"Never started: 0.0 s"}));
    EXPECT_EQ(StopProfilerTimer(-7778), 0.0);
}

TEST(Profiler, TracesOfOneTimerMeasureFromItsStart)
{
    QLocale::setDefault(QLocale::c());
    DebugCapture capture;
    StartProfilerTimer(-1);
    for (int i = 1; i <= 6; ++i)
        StopProfilerTimerAndTrace(-1, "OnCreate" + std::to_string(i));
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 6u);
    // It starts below zero so that a first reading of 0.0 still passes the non-decreasing check.
    // Every trace measures from the single StartProfilerTimer call.
    double previous = -1.0;
    for (size_t i = 0; i < lines.size(); ++i) {
        // "OnCreate<n>: <digits>.<one to three digits> s"
        const std::string prefix = "OnCreate" + std::to_string(i + 1) + ": ";
        const std::string& line = lines[i];
        // rfind with a start position of 0 matches only at the beginning, so this is a starts-with
        // test.
        ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
        ASSERT_TRUE(line.size() > prefix.size() + 2 && line.substr(line.size() - 2) == " s") << line;
        const std::string number = line.substr(prefix.size(), line.size() - prefix.size() - 2);
        const size_t dot = number.find('.');
        ASSERT_NE(dot, std::string::npos) << line;
        // For "0.25" the dot is at 1 and the size is 4, so this gives 2 decimals.
        const size_t decimals = number.size() - dot - 1;
        EXPECT_TRUE(dot > 0 && decimals >= 1 && decimals <= 3) << line;
        EXPECT_EQ(number.find_first_not_of("0123456789."), std::string::npos) << line;
        const double seconds = std::stod(number);
        EXPECT_GE(seconds, previous);
        previous = seconds;
    }
}

TEST(Profiler, StopTimerKeepsTheStartAndUnknownIdsThrow)
{
    TLLProfiler profiler;
    // A frequency of 1'000'000'000 ticks per second means timer values are nanoseconds. Stopping
    // does not reset the start, so a second stop measures from the same start and is at least the
    // first.
    EXPECT_EQ(profiler.Frequency(), 1'000'000'000);
    profiler.StartTimer(5);
    const int64_t first = profiler.StopTimer(5);
    const int64_t second = profiler.StopTimer(5);
    EXPECT_GE(first, 0);
    EXPECT_GE(second, first);
    TLLTimer* timer = profiler.GetTimerID(5);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->StopValue() - timer->StartValue(), second);
    EXPECT_EQ(profiler.GetTimerID(6), nullptr);
    EXPECT_EQ(profiler.Timers().Count(), 1);
    try {
        profiler.StopTimer(42);
        FAIL() << "no exception";
    } catch (const ETimerException& e) {
        EXPECT_EQ(e.Message(), "Es wurde kein Timer mir der ID 42 gestartet");
    }
    // Restarting keeps one timer per identifier.
    profiler.StartTimer(5);
    EXPECT_EQ(profiler.Timers().Count(), 1);
}

TEST(Profiler, TimerDurationInMilliseconds)
{
    // The stop minus the start is 250'000'000 ticks, which is 0.25 s, and GetDuration gives it as
    // 250.0 ms.
    TLLTimer timer(1);
    timer.SetStartValue(1'000'000'000);
    timer.SetStopValue(1'250'000'000);
    EXPECT_DOUBLE_EQ(timer.GetDuration(), 250.0);
}

TEST(Profiler, Counters)
{
    TLLProfiler profiler;
    // AddCounter returns the new counter's index and throws on a duplicate identifier.
    // GetCounterID for an unknown identifier (4) appends a counter instead of returning null,
    // unlike GetTimerID.
    EXPECT_EQ(profiler.AddCounter(3), 0);
    EXPECT_THROW(profiler.AddCounter(3), ETimerException);
    TLLCounter* counter = profiler.GetCounterID(3);
    EXPECT_EQ(counter, profiler.Counters().Items(0));
    TLLCounter* added = profiler.GetCounterID(4);
    EXPECT_EQ(added, profiler.Counters().Items(1));
    EXPECT_EQ(profiler.Counters().IndexOf(4), 1);
    EXPECT_EQ(profiler.Counters().IndexOf(99), -1);
    counter->Inc();
    counter->Inc();
    counter->Dec();
    EXPECT_EQ(counter->Value(), 1);
    // At INT64_MAX, Inc throws EIntOverflow and leaves the value unchanged.
    counter->SetValue(INT64_MAX);
    EXPECT_THROW(counter->Inc(), EIntOverflow);
    EXPECT_EQ(counter->Value(), INT64_MAX);

    TLLCounterList list;
    list.Add(std::make_unique<TLLCounter>(1));
    list.Add(std::make_unique<TLLCounter>(2));
    list.Items(0)->SetValue(5);
    list.Items(1)->Inc();
    // Reset sets the value of every counter in the list to zero.
    list.Reset();
    EXPECT_EQ(list.Items(0)->Value(), 0);
    EXPECT_EQ(list.Items(1)->Value(), 0);
}
