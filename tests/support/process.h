#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillane::test {

// Variables set for a child process on top of this process's environment.
using Environment = std::vector<std::pair<std::string, std::string>>;

struct ProcessResult {
    int status = -1;
    std::string standardOutput;
    std::string standardError;
};

// Runs a program with these arguments (no shell) and collects what it wrote and its exit
// status.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const Environment& environment = {});

// A program that runs while the test goes on, its standard output (and, when asked, its
// standard error) read line by line; ended when the object goes.
class BackgroundProcess {
public:
    BackgroundProcess(const std::string& program, const std::vector<std::string>& arguments,
                      const Environment& environment = {}, bool withStandardError = false);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // The next line the program writes, or none when it writes none in time.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits for the program to end: its exit status (128 + the signal when a signal ended it),
    // or none when it is still running after the timeout.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    void signal(int number) const;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string buffered_;
    std::optional<int> status_;
};

// Reads the program's lines until one starts with `start`; false when it stops writing (30 s
// without a line) first.
bool says(BackgroundProcess& program, const std::string& start);

}  // namespace quillane::test
