// A D-Bus daemon of the test's own (its configuration and socket in a
// scratch folder, never the machine's buses), and helper processes spoken
// to by lines on their standard input and output. Tests only.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

// A child process with a pipe to its standard input and one from its
// standard output.
class LineProcess
{
public:
    ~LineProcess() { Stop(); }

    // quietErrors: its standard error goes to /dev/null.
    bool Start(std::vector<std::string> words, bool quietErrors = false)
    {
        int input[2], output[2];
        if (pipe2(input, O_CLOEXEC) != 0)
            return false;
        if (pipe2(output, O_CLOEXEC) != 0)
        {
            close(input[0]), close(input[1]);
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        if (quietErrors)
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> arguments;
        for (std::string& word : words)
            arguments.push_back(&word[0]);
        arguments.push_back(nullptr);
        const bool spawned = posix_spawn(&m_pid, arguments[0], &actions, nullptr, arguments.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        close(output[1]);
        m_input = input[1];
        m_output = output[0];
        if (!spawned)
            m_pid = 0;
        return spawned;
    }

    bool Send(const std::string& line)
    {
        const std::string text = line + "\n";
        return m_input >= 0 && write(m_input, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // The next line that starts with prefix, read within seconds; empty when
    // the process ended or the bound passed first.
    std::string WaitForLine(const std::string& prefix, double seconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;)
        {
            const size_t end = m_pending.find('\n');
            if (end != std::string::npos)
            {
                const std::string line = m_pending.substr(0, end);
                m_pending.erase(0, end + 1);
                if (line.compare(0, prefix.size(), prefix) == 0)
                    return line;
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            pollfd ready = {m_output, POLLIN, 0};
            if (m_output < 0 || left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                return std::string();
            char chunk[256];
            const ssize_t got = read(m_output, chunk, sizeof(chunk));
            if (got <= 0)
                return std::string();
            m_pending.append(chunk, static_cast<size_t>(got));
        }
    }

    // Ends the process (SIGTERM) and waits for it.
    void Stop()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = 0;
        if (m_input >= 0)
            close(m_input);
        if (m_output >= 0)
            close(m_output);
        m_input = m_output = -1;
        m_pending.clear();
    }

    // Waits for the process to end by itself.
    void Wait()
    {
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }

private:
    pid_t m_pid = 0;
    int m_input = -1;
    int m_output = -1;
    std::string m_pending;
};

class PrivateBus
{
public:
    ~PrivateBus() { Stop(); }

    // A daemon listening in a new scratch folder; false when dbus-daemon is
    // not installed or did not start.
    bool Start()
    {
        char folder[] = "/tmp/lumo-bus-XXXXXX";
        if (access("/usr/bin/dbus-daemon", X_OK) != 0 || !mkdtemp(folder))
            return false;
        m_folder = folder;
        const std::string config = m_folder + "/bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig>\n"
                                 "  <listen>unix:path="
                              << m_folder
                              << "/bus</listen>\n"
                                 "  <auth>EXTERNAL</auth>\n"
                                 "  <policy context=\"default\">\n"
                                 "    <allow user=\"*\"/>\n"
                                 "    <allow own=\"*\"/>\n"
                                 "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                 "    <allow eavesdrop=\"true\"/>\n"
                                 "  </policy>\n"
                                 "</busconfig>\n";
        if (!m_daemon.Start({"/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork", "--print-address"}, true))
            return false;
        m_address = m_daemon.WaitForLine("unix:", 60.0);
        return !m_address.empty();
    }

    void Stop()
    {
        m_daemon.Stop();
        if (!m_folder.empty())
        {
            std::error_code ignored;
            std::filesystem::remove_all(m_folder, ignored);
        }
        m_folder.clear();
    }

    const std::string& GetAddress() const { return m_address; }

private:
    LineProcess m_daemon;
    std::string m_folder;
    std::string m_address;
};
