#pragma once

// A program that a test or a benchmark runs beside itself (the relay, redis-server, a CLI
// station): started with its output in files, waited for by what it prints, ended with SIGTERM.
// Plain POSIX, so GoogleTest, Boost and Qt programs all use it.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class HelperProcess
{
public:
    struct Launch
    {
        std::vector<std::string> argv; // argv[0] is looked up on PATH when it has no '/'
        std::vector<std::pair<std::string, std::string>> environment; // set on top of ours
        unsigned openFiles = 0; // when not 0, the program's open-file limit (soft and hard)
    };

    // Standard output goes to `outputPath`, appended to across starts; standard error too, unless
    // `errorsPath` names a file of its own.
    explicit HelperProcess(std::string outputPath, std::string errorsPath = {})
        : m_outputPath(std::move(outputPath))
        , m_errorsPath(std::move(errorsPath))
    {
    }
    ~HelperProcess() { stop(); }
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    void start(const Launch& launch)
    {
        if (running())
            throw std::logic_error("HelperProcess: " + m_name + " is running already");
        m_name = launch.argv.at(0);
        // Everything the child needs is made here: after fork() in a program with threads, only
        // async-signal-safe calls are allowed until exec.
        std::vector<std::string> arguments = launch.argv;
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<std::string> variables = environmentWith(launch.environment);
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        const int out = ::open(m_outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        const int err = m_errorsPath.empty() ? out : ::open(m_errorsPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (out < 0 || err < 0 || in < 0)
            throw std::runtime_error("cannot open the output files for " + m_name);
        const rlimit limit{launch.openFiles, launch.openFiles};
        m_pid = fork();
        if (m_pid == 0) {
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            if (launch.openFiles)
                ::setrlimit(RLIMIT_NOFILE, &limit);
            ::execvpe(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        ::close(in);
        ::close(out);
        if (err != out)
            ::close(err);
        if (m_pid < 0)
            throw std::runtime_error("fork failed for " + m_name);
    }

    // Where the output ends now: wait_for_output(..., mark) looks only at what comes after.
    std::size_t mark() const { return output().size(); }

    // Waits until `pattern` matches the output written after `from`; gives the match's groups
    // (the whole match first). Throws with the output when the program ends first or the time
    // runs out.
    std::vector<std::string> waitForOutput(const std::regex& pattern, std::chrono::milliseconds timeout,
                                           std::size_t from = 0)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const std::string text = output().substr(std::min(from, output().size()));
            std::smatch match;
            if (std::regex_search(text, match, pattern))
                return {match.begin(), match.end()};
            if (!running())
                throw std::runtime_error(m_name + " ended before it printed what was waited for: " + text);
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error(m_name + " did not print what was waited for: " + text);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // SIGTERM (a stopped program is continued first) and the wait for its end; SIGKILL after `grace`.
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(10))
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGCONT);
        ::kill(m_pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + grace;
        while (running()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
                m_pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Sends `sig` without waiting (SIGSTOP, SIGCONT, SIGKILL, ...).
    void signal(int sig)
    {
        if (m_pid > 0)
            ::kill(m_pid, sig);
    }

    // False once the program has ended (it is reaped here).
    bool running()
    {
        if (m_pid <= 0)
            return false;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) != m_pid)
            return true;
        m_exitStatus = status;
        m_pid = -1;
        return false;
    }
    pid_t pid() const { return m_pid; }
    // The waitpid status of the last end, -1 before one.
    int exitStatus() const { return m_exitStatus; }

    std::string output() const { return contents(m_outputPath); }
    std::string errors() const { return m_errorsPath.empty() ? output() : contents(m_errorsPath); }

private:
    static std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& changes)
    {
        std::vector<std::string> variables;
        for (char** entry = environ; *entry; ++entry) {
            const std::string variable = *entry;
            const std::string name = variable.substr(0, variable.find('='));
            bool replaced = false;
            for (const auto& change : changes)
                replaced = replaced || change.first == name;
            if (!replaced)
                variables.push_back(variable);
        }
        for (const auto& [name, value] : changes)
            variables.push_back(name + "=" + value);
        return variables;
    }

    static std::string contents(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string m_outputPath;
    std::string m_errorsPath;
    std::string m_name;
    pid_t m_pid = -1;
    int m_exitStatus = -1;
};
