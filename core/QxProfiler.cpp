/*
 * Keeps integer-keyed timers and counters in a mutex-guarded profiler and reports timings in
 * seconds. StartTimer stores a monotonic-clock reading in nanoseconds and creates the timer on
 * first use. StopTimer stores a second reading and returns the difference in clock counts, which
 * StopProfilerTimer divides by Frequency to get seconds. The free functions all go through the one
 * Profiler(), created on first use. The trace variants format those seconds with
 * FormatProfilerSeconds before writing a debug line.
 */
#include "core/QxProfiler.h"

#include "core/DebugOutput.h"
#include "core/StringUtils.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <time.h>

namespace {

// The monotonic clock counts nanoseconds.
constexpr int64_t ClockFrequency = 1'000'000'000;

} // namespace

double TLLTimer::GetDuration() const
{
    // Nanoseconds times 1000 over 1e9 gives milliseconds: a difference of 2,500,000 yields 2.5.
    const double difference = static_cast<double>(FStopValue) - static_cast<double>(FStartValue);
    if (ClockFrequency <= 0)
        return difference;
    return difference * 1000.0 / static_cast<double>(ClockFrequency);
}

void TLLCounter::Inc()
{
    FValue = CheckedAdd(FValue, 1);
}

void TLLCounter::Dec()
{
    FValue = CheckedSub(FValue, 1);
}

void TLLCounterList::Reset()
{
    for (auto& counter : FItems)
        if (counter)
            counter->Reset();
}

// The monotonic clock is the high-resolution counter; Linux always has it.
TLLProfiler::TLLProfiler() : FFrequency(ClockFrequency), FHighResCounter(true) {}

int64_t TLLProfiler::ReadClock()
{
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        throw ETimerException(SystemErrorText(errno));
    // Seconds and nanoseconds are folded into one count: 3 s and 500 ns give 3,000,000,500.
    return CheckedAdd(static_cast<int64_t>(now.tv_sec) * ClockFrequency, now.tv_nsec);
}

void TLLProfiler::StartTimer(int id)
{
    // The clock is read before the lock is taken, so waiting for another thread does not add to
    // the measured time.
    const int64_t now = ReadClock();
    std::lock_guard lock(FLock);
    int index = FTimers.IndexOf(id);
    if (index < 0)
        index = FTimers.Add(std::make_unique<TLLTimer>(id));
    FTimers.Items(index)->SetStartValue(now);
}

int64_t TLLProfiler::StopTimer(int id)
{
    std::lock_guard lock(FLock);
    const int index = FTimers.IndexOf(id);
    // An unknown id throws before the clock is read, leaving every timer as it was.
    if (index < 0)
        throw ETimerException(QStringLiteral("Es wurde kein Timer mir der ID %1 gestartet").arg(id));
    TLLTimer* timer = FTimers.Items(index);
    timer->SetStopValue(ReadClock());
    return CheckedSub(timer->StopValue(), timer->StartValue());
}

TLLTimer* TLLProfiler::GetTimerID(int id)
{
    std::lock_guard lock(FLock);
    const int index = FTimers.IndexOf(id);
    return index < 0 ? nullptr : FTimers.Items(index);
}

int TLLProfiler::AddCounter(int id)
{
    std::lock_guard lock(FLock);
    if (FCounters.IndexOf(id) >= 0)
        throw ETimerException(QStringLiteral("Counter %1 exists already").arg(id));
    return FCounters.Add(std::make_unique<TLLCounter>(id));
}

TLLCounter* TLLProfiler::GetCounterID(int id)
{
    std::lock_guard lock(FLock);
    int index = FCounters.IndexOf(id);
    if (index < 0)
        index = FCounters.Add(std::make_unique<TLLCounter>(id));
    return FCounters.Items(index);
}

TLLProfiler& Profiler()
{
    // A function-local static is built once, on the first call, even when several threads reach it
    // together.
    static TLLProfiler profiler;
    return profiler;
}

void StartProfilerTimer(int id)
{
    Profiler().StartTimer(id);
}

double StopProfilerTimer(int id)
{
    // Any exception, from an unknown id, a failing clock or an overflow, becomes 0.0 here, so
    // callers never see one.
    try {
        TLLProfiler& profiler = Profiler();
        if (profiler.Frequency() <= 0)
            return 0.0;
        return static_cast<double>(profiler.StopTimer(id)) / static_cast<double>(profiler.Frequency());
    } catch (...) {
        return 0.0;
    }
}

std::string FormatProfilerSeconds(double seconds)
{
    // "0.0##": thousandths rounded half to even, at least one decimal.
    double thousandths = seconds * 1000.0;
    if (!std::isfinite(thousandths))
        thousandths = 0.0;
    // The clamp keeps the value inside int64_t range for the cast; in the default rounding mode
    // nearbyint sends ties to the even neighbour.
    thousandths = std::nearbyint(std::clamp(thousandths, -9.0e15, 9.0e15));
    const int64_t value = static_cast<int64_t>(thousandths);
    const bool negative = value < 0;
    const uint64_t magnitude = negative ? static_cast<uint64_t>(-value) : static_cast<uint64_t>(value);
    // With '.' as separator, 1.25 s is 1250 thousandths, giving "250", trimmed to "25": "1.25 s".
    // 2 s gives "0", padded to "000" and trimmed back to "0": "2.0 s".
    std::string decimals = std::to_string(magnitude % 1000);
    decimals.insert(0, 3 - decimals.size(), '0');
    while (decimals.size() > 1 && decimals.back() == '0')
        decimals.pop_back();
    return (negative ? "-" : "") + std::to_string(magnitude / 1000) + UserDecimalSeparator().toStdString() +
           decimals + " s";
}

void StopProfilerTimerAndTrace(int id, const std::string& msg)
{
    OutputDebugLine(msg + ": " + FormatProfilerSeconds(StopProfilerTimer(id)));
}

void StopProfilerTimerAndTrace(int id, const char* msg)
{
    // A null message is traced as an empty one, so the line is just ": <seconds> s".
    StopProfilerTimerAndTrace(id, std::string(msg ? msg : ""));
}

void StopProfilerTimerAndTrace(int id, const QString& msg)
{
    StopProfilerTimerAndTrace(id, msg.toStdString());
}
