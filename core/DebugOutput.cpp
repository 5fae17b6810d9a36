/*
 * Sends each diagnostic line to the installed sink, or else to standard error with a newline
 * added. One mutex guards the sink and serializes every output call, so a sink always runs under
 * that lock.
 */
#include "core/DebugOutput.h"

#include <mutex>
#include <string>
#include <unistd.h>

namespace {

std::mutex& SinkMutex()
{
    // Function-local statics are built on first use, so lines output during other files' static
    // initialization still find them.
    static std::mutex mutex;
    return mutex;
}

DebugOutputSink& Sink()
{
    static DebugOutputSink sink;
    return sink;
}

void WriteToStandardError(std::string_view line)
{
    std::string text(line);
    if (text.empty() || text.back() != '\n')
        text.push_back('\n');
    // One write per line keeps lines of different threads apart.
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, left);
        // On an error or zero bytes written, the rest of the line is dropped.
        if (written <= 0)
            return;
        data += written;
        left -= static_cast<size_t>(written);
    }
}

} // namespace

void OutputDebugLine(std::string_view line)
{
    std::lock_guard lock(SinkMutex());
    if (Sink())
        Sink()(line);
    else
        WriteToStandardError(line);
}

DebugOutputSink SetDebugOutputSink(DebugOutputSink sink)
{
    std::lock_guard lock(SinkMutex());
    // Both steps run under the lock, so OutputDebugLine sees either the old or the new sink.
    DebugOutputSink previous = std::move(Sink());
    Sink() = std::move(sink);
    return previous;
}
