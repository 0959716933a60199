/*
 * Starts child programs and collects their output and exit status in two ways. runProcess blocks
 * until the child ends and sends its output to files, so a talkative child can't stall on a full
 * pipe. BackgroundProcess reads a pipe while the child runs, keeps what follows the last complete
 * line for the next read, and remembers the exit status once the child is reaped. Both start the
 * child through `spawn`, which also disposes of the file actions its caller prepared.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/eventually.h"
#include "support/images.h"

namespace quillane::test {

namespace {

std::string slurp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// This process's environment with the given variables set.
std::vector<std::string> environmentWith(const Environment& changes) {
    // The map leaves one entry per name, so a change replaces the inherited value. Splitting at
    // the first equals sign keeps later ones: A=b=c is A with the value b=c.
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : changes) variables[name] = value;
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
    return entries;
}

// The caller initialises `actions`; they are destroyed here whether or not the start succeeds, so
// the caller must not destroy them again.
pid_t spawn(const std::string& program, const std::vector<std::string>& arguments, const Environment& environment,
            posix_spawn_file_actions_t& actions) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto entries = environmentWith(environment);
    std::vector<char*> envp;
    // The pointers are taken once `entries` is complete, because a growing vector would move its
    // strings. They need to last only until posix_spawnp returns.
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    // The program is looked up in this process's PATH, even when `environment` sets another. The
    // result is itself the error number; errno isn't used.
    const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + program);
    return pid;
}

// Exit code 3 stays 3, while an end by SIGKILL, signal 9, gives 137.
int exitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const Environment& environment) {
    const std::string dir = temporaryDirectory();
    const std::string out = dir + "/stdout", err = dir + "/stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens both files itself as descriptors 1 and 2. Its standard input is inherited.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = spawn(program, arguments, environment, actions);
    int status = 0;
    // There is no time limit here. The files are read only after this, when the child has finished
    // writing.
    waitpid(pid, &status, 0);
    // An end by a signal gives -1 here, not 128 plus the signal as in BackgroundProcess.
    ProcessResult result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
    unlink(out.c_str());
    unlink(err.c_str());
    // rmdir removes only an empty directory, so both files go first.
    rmdir(dir.c_str());
    return result;
}

BackgroundProcess::BackgroundProcess(const std::string& program, const std::vector<std::string>& arguments,
                                     const Environment& environment, bool withStandardError) {
    int pipe[2];
    // Close-on-exec keeps both ends out of this and later children; a stray copy of the write end
    // would hold back the end of file. The descriptors made by dup2 don't inherit the flag.
    if (pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    if (withStandardError) posix_spawn_file_actions_adddup2(&actions, pipe[1], 2);
    pid_ = spawn(program, arguments, environment, actions);
    // Only the child may hold the write end, or reading would never see the end of its output.
    close(pipe[1]);
    output_ = pipe[0];
}

// A child not yet reaped is asked to end and killed if it doesn't in time. The pipe closes last,
// so a child that still writes while ending isn't hit by SIGPIPE.
BackgroundProcess::~BackgroundProcess() {
    if (!status_) {
        signal(SIGTERM);
        if (!wait(std::chrono::seconds(5))) {
            signal(SIGKILL);
            wait(std::chrono::seconds(5));
        }
    }
    close(output_);
}

std::optional<std::string> BackgroundProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + scaled(timeout);
    for (;;) {
        // The buffer is searched before the pipe is read, since one chunk may bring several lines:
        // after "a\nb" this returns "a" and keeps "b" until its newline arrives.
        if (const auto end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fd{output_, POLLIN, 0};
        // A negative timeout would make poll wait for ever, hence the floor of 0, with which data
        // already there is still read.
        if (poll(&fd, 1, int(std::max<std::int64_t>(0, left.count()))) <= 0) return std::nullopt;
        char chunk[4096];
        const ssize_t n = read(output_, chunk, sizeof chunk);
        // At the end of output, a last line without a newline is not returned.
        if (n <= 0) return std::nullopt;
        buffered_.append(chunk, std::size_t(n));
    }
}

std::optional<int> BackgroundProcess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + scaled(timeout);
    while (!status_) {
        int status = 0;
        // The child is checked before the deadline, so even a zero timeout looks once. A child can
        // be reaped only once, so the status is kept for later calls.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = exitStatus(status);
        } else if (std::chrono::steady_clock::now() > deadline) {
            return std::nullopt;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return status_;
}

void BackgroundProcess::signal(int number) const {
    // After reaping, the system may give the number to another process, so nothing is sent any
    // more.
    if (!status_) kill(pid_, number);
}

bool says(BackgroundProcess& program, const std::string& start) {
    // Each line has its own 30 seconds, so a program that keeps writing can hold this loop longer.
    // Lines read on the way, the matching one included, are used up.
    for (auto line = program.readLine(std::chrono::seconds(30)); line; line = program.readLine(std::chrono::seconds(30))) {
        if (line->starts_with(start)) return true;
    }
    return false;
}

}  // namespace quillane::test
