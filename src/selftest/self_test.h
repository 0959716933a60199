#pragma once

#include <memory>
#include <string>
#include <vector>

#include "display/live_filter.h"
#include "platform/task.h"

namespace quillane {

// The `--self-test` mode: runs the live filter once, invisibly, over every display for two
// seconds and writes a one-line result file, then ends the process.
class SelfTest : public std::enable_shared_from_this<SelfTest> {
public:
    explicit SelfTest(std::string resultPath) : resultPath_(std::move(resultPath)) {}

    // Checks the permission, then starts the run on the main thread and returns.
    void applicationDidFinishLaunching();

    // Writes the line and a line feed to `path`, all or nothing (a failed write is ignored);
    // gives the status that the line means: 0 when it begins with "ok", else 1.
    static int writeResult(const std::string& path, const std::string& line);

private:
    struct StopReports;

    // The run's steps, up to the "ok" line.
    Task<std::string> run();
    void endWithError(const Error& error);
    void finish(const std::string& line);

    const std::string resultPath_;
    std::vector<std::shared_ptr<LiveFilter>> filters_;
};

}  // namespace quillane
