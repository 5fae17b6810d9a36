#pragma once

#include "core/SysUtils.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Timers and counters identified by integers, and one global profiler whose
// timers trace elapsed seconds to the diagnostic channel.

class ETimerException : public Exception
{
public:
    using Exception::Exception;
};

// A timer: two clock readings (nanoseconds of the monotonic clock).
class TLLTimer
{
public:
    explicit TLLTimer(int id) : FID(id) {}
    int ID() const { return FID; }
    int64_t StartValue() const { return FStartValue; }
    void SetStartValue(int64_t value) { FStartValue = value; }
    int64_t StopValue() const { return FStopValue; }
    void SetStopValue(int64_t value) { FStopValue = value; }
    // Elapsed milliseconds between the two readings.
    double GetDuration() const;

private:
    int FID;
    int64_t FStartValue = 0;
    int64_t FStopValue = 0;
};

class TLLCounter
{
public:
    explicit TLLCounter(int id) : FID(id) {}
    int ID() const { return FID; }
    int64_t Value() const { return FValue; }
    void SetValue(int64_t value) { FValue = value; }
    // Checked: an overflow throws EIntOverflow.
    void Inc();
    void Dec();
    void Reset() { FValue = 0; }

private:
    int FID;
    int64_t FValue = 0;
};

// Owning list of T (timer or counter) with a linear search by identifier.
template <typename T> class TLLObjectList
{
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    T* Items(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    void SetItems(int index, std::unique_ptr<T> item)
    {
        FItems.at(static_cast<size_t>(index)) = std::move(item);
    }
    int Add(std::unique_ptr<T> item)
    {
        FItems.push_back(std::move(item));
        return Count() - 1;
    }
    int IndexOf(int id) const
    {
        for (size_t i = 0; i < FItems.size(); ++i)
            if (FItems[i] && FItems[i]->ID() == id)
                return static_cast<int>(i);
        return -1;
    }

protected:
    std::vector<std::unique_ptr<T>> FItems;
};

using TLLTimerList = TLLObjectList<TLLTimer>;

class TLLCounterList : public TLLObjectList<TLLCounter>
{
public:
    // Sets every counter to 0.
    void Reset();
};

// Timers and counters. The lists are guarded by a lock, so several threads
// may start and stop timers (each identifier used by one thread at a time).
class TLLProfiler
{
public:
    TLLProfiler();
    TLLProfiler(const TLLProfiler&) = delete;
    TLLProfiler& operator=(const TLLProfiler&) = delete;

    // Clock counts per second.
    int64_t Frequency() const { return FFrequency; }
    const TLLTimerList& Timers() const { return FTimers; }
    const TLLCounterList& Counters() const { return FCounters; }

    // Starts (or restarts) the timer id, adding it when new.
    void StartTimer(int id);
    // Stop value minus start value in clock counts; the timer stays, so a
    // later stop measures from the same start. An unknown id throws
    // ETimerException.
    int64_t StopTimer(int id);
    // The timer or nullptr.
    TLLTimer* GetTimerID(int id);
    // Appends a counter with value 0 and returns its index; an existing id
    // throws ETimerException.
    int AddCounter(int id);
    // The counter id, added first when it does not exist.
    TLLCounter* GetCounterID(int id);

    // The current clock reading; throws ETimerException when the clock fails.
    static int64_t ReadClock();

private:
    int64_t FFrequency;
    bool FHighResCounter;
    TLLTimerList FTimers;
    TLLCounterList FCounters;
    std::mutex FLock;
};

// The global profiler, created on first use.
TLLProfiler& Profiler();
void StartProfilerTimer(int id);
// Elapsed seconds of timer id; 0 on any error (such as an unknown id).
double StopProfilerTimer(int id);
// Writes "<msg>: <seconds> s" to the diagnostic channel, seconds with one to
// three decimals in the user's decimal separator ("0.25 s").
void StopProfilerTimerAndTrace(int id, const std::string& msg);
void StopProfilerTimerAndTrace(int id, const char* msg);
void StopProfilerTimerAndTrace(int id, const QString& msg);

// The seconds text of a trace line: "0.0## s".
std::string FormatProfilerSeconds(double seconds);
