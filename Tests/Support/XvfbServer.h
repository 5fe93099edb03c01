// An X server of its own for one test (Xvfb on a display it picks), and
// xdotool to act on it. The shell's windowed tests and lumo's own run on it.
// Tests only.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

extern char** environ;

class XvfbServer
{
public:
    ~XvfbServer() { Stop(); }

    // Xvfb picks a free display and says which once it is ready; its screen
    // is WxHxDEPTH, and options are Xvfb's own (-ardelay MS...). False when
    // Xvfb or xdotool is not installed or the server did not start.
    bool Start(const char* screen = "640x480x24", const std::vector<std::string>& options = {})
    {
        int fds[2];
        if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/xdotool", X_OK) != 0 || pipe(fds) != 0)
            return false;
        std::string fd = std::to_string(fds[1]);
        char program[] = "/usr/bin/Xvfb";
        std::vector<std::string> words = {program, "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp"};
        words.insert(words.end(), options.begin(), options.end());
        std::vector<char*> arguments;
        for (std::string& word : words)
            arguments.push_back(&word[0]);
        arguments.push_back(nullptr);
        bool spawned = posix_spawn(&m_pid, program, nullptr, nullptr, arguments.data(), environ) == 0;
        close(fds[1]);
        std::string number;
        char c = 0;
        while (spawned && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!spawned || number.empty())
            return false;
        m_display = ":" + number;
        return true;
    }

    // The authority file's address families.
    static const unsigned kFamilyInternet = 0;
    static const unsigned kFamilyLocal = 256;
    static const unsigned kFamilyWild = 65535;

    // As Start, and checking cookies as xvfb-run's server does: a client
    // whose set-up carries the cookie of the authority file written at
    // authority (XAUTHORITY names it to a client) is taken, others are
    // refused. The file's one record is for the family and address given
    // (by default any), for any display number; tcp has the server listen
    // on TCP too.
    bool StartCheckingCookies(const std::string& authority, unsigned family = kFamilyWild,
                              const std::string& address = std::string(), bool tcp = false)
    {
        std::random_device random;
        std::string cookie;
        for (int i = 0; i < kCookieBytes; ++i)
            cookie += static_cast<char>(random() & 0xff);
        // The family, then the address, the display number (none), and the
        // cookie's name and data, each field after its 2-byte length.
        std::string record{static_cast<char>(family >> 8), static_cast<char>(family & 0xff)};
        for (const std::string& field : {address, std::string(), std::string("MIT-MAGIC-COOKIE-1"), cookie})
            record += std::string{static_cast<char>(field.size() >> 8), static_cast<char>(field.size() & 0xff)} + field;
        FILE* file = fopen(authority.c_str(), "wb");
        bool written = file && fwrite(record.data(), 1, record.size(), file) == record.size();
        // The record may reach the disk only at the close.
        if (file && fclose(file) != 0)
            written = false;
        std::vector<std::string> options = {"-auth", authority};
        if (tcp)
            options.insert(options.end(), {"-listen", "tcp"});
        return written && Start("640x480x24", options);
    }

    void Stop()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            // A server a test stopped takes the signal once it runs again.
            kill(m_pid, SIGCONT);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = 0;
    }

    // Runs xdotool on this display; its standard output.
    std::string Run(const std::string& arguments) const { return RunClient("/usr/bin/xdotool " + arguments); }

    // Runs a command line of X clients (setxkbmap...) on this display; its
    // standard output.
    std::string RunClient(const std::string& commandLine) const
    {
        std::string command = "DISPLAY=" + m_display + " " + commandLine;
        std::string output;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return output;
        char buffer[256];
        while (fgets(buffer, sizeof(buffer), pipe))
            output += buffer;
        pclose(pipe);
        return output;
    }

    const std::string& GetDisplay() const { return m_display; }
    // The server's process (0 before Start).
    pid_t GetProcess() const { return m_pid; }

private:
    static const int kCookieBytes = 16;
    pid_t m_pid = 0;
    std::string m_display;
};
