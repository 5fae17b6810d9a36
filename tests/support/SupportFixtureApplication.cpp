/*
 * Sets up a fake desktop for tests that open files. UseFixtureDesktop makes a temporary base
 * folder with its subfolders, points the XDG data and config variables at it and calls
 * WriteFixtureApplication. That function writes a shell script registered as the default
 * text/plain application, plus a FIFO. ReadFixtureArguments waits for the script to write its
 * NUL-terminated arguments into the FIFO and splits them.
 */
#include "tests/support/SupportFixtureApplication.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

void WriteFixtureApplication(const std::string& ABase, const std::string& AIcon)
{
    // The redirection covers the whole loop, so the script opens the FIFO once and writes every
    // argument, each followed by a NUL.
    std::ofstream(ABase + "/viewer.sh")
        << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > " << ABase << "/argv.fifo\n";
    ::chmod((ABase + "/viewer.sh").c_str(), 0755);
    std::ofstream(ABase + "/data/applications/fixture-viewer.desktop")
        << "[Desktop Entry]\nType=Application\nName=Fixture Viewer\n"
        << (AIcon.empty() ? std::string() : "Icon=" + AIcon + "\n") << "Exec=" << ABase
        << "/viewer.sh %f\nMimeType=text/plain;\n";
    std::ofstream(ABase + "/data/applications/mimeinfo.cache")
        << "[MIME Cache]\ntext/plain=fixture-viewer.desktop;\n";
    std::ofstream(ABase + "/config/mimeapps.list")
        << "[Default Applications]\ntext/plain=fixture-viewer.desktop;\n";
    ::mkfifo((ABase + "/argv.fifo").c_str(), 0600);
}

std::vector<std::string> ReadFixtureArguments(const std::string& ABase)
{
    // O_NONBLOCK lets the open succeed before the script has opened its end.
    const int fd = ::open((ABase + "/argv.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {"<cannot open pipe>"};
    std::string bytes;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // A minute without data ends the wait and replaces anything read so far with this message.
        if (::poll(&p, 1, 60000) <= 0) {
            bytes = "<no application started>";
            break;
        }
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // EAGAIN or EINTR polls again; a read of 0 means the script closed its end, which ends the
        // loop.
        if (got > 0)
            bytes.append(buffer, static_cast<size_t>(got));
        else if (got == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    ::close(fd);
    std::vector<std::string> args;
    size_t start = 0;
    // Splits at each NUL: "a\0b c\0" gives "a" and "b c". A trailing piece without a NUL is kept
    // as well.
    for (size_t nul; (nul = bytes.find('\0', start)) != std::string::npos; start = nul + 1)
        args.push_back(bytes.substr(start, nul - start));
    if (start < bytes.size())
        args.push_back(bytes.substr(start));
    return args;
}

std::string UseFixtureDesktop(const std::string& APrefix)
{
    const char* temporary = std::getenv("TMPDIR");
    // TMPDIR is used only when it is an absolute path; mkdtemp replaces the XXXXXX in place.
    std::string pattern = std::string(temporary && *temporary == '/' ? temporary : "/tmp") + "/" + APrefix + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    const std::string& base = pattern;
    for (const char* sub : {"/data", "/data/applications", "/config", "/home-data"})
        ::mkdir((base + sub).c_str(), 0700);
    ::setenv("XDG_DATA_HOME", (base + "/home-data").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (base + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (base + "/config").c_str(), 1);
    ::setenv("XDG_CURRENT_DESKTOP", "", 1);
    WriteFixtureApplication(base);
    return base;
}
